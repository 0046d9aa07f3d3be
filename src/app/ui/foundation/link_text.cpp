// The label's own link focus (a dotted box, reached by a second Tab) is off: the label is the stop.
#include "app/ui/foundation/link_text.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/ui/foundation/accessibility.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"

namespace ui {

LinkText::LinkText(QWidget* parent) : QLabel(parent) {
  describeKitWidgets();
  followInputKind();
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void LinkText::setLink(const QString& href) { href_ = href; }

void LinkText::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
      if (!event->isAutoRepeat() && !href_.isEmpty()) emit linkActivated(href_);
      event->accept();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

void LinkText::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasKeyboardFocus(this)) return;
  QPainter p(this);
  paintFocusRing(p, this, QRectF(rect()), 8);
}

}  // namespace ui
