// The area's ring follows keyboard focus; Enter, Space, Select and a click tap it.
#include "app/ui/foundation/remote_focusable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/accessibility.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The ring over the child: painted only, never hit by the pointer.
class FocusRing : public QWidget {
 public:
  // Mouse events pass through the ring to the child beneath it. NoFocus keeps the ring out of the
  // Tab chain.
  FocusRing(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so the rect is inset by half the pen width to keep the whole
    // stroke inside the widget. The corner radius shrinks by the same amount so the ring stays
    // concentric: a radius of 12 gives 10.5, and a radius below 1.5 clamps to 0.
    const qreal half = kRemoteFocusRingWidth / 2.0;
    p.setPen(QPen(colorsOf(this).primary, kRemoteFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half),
                      qMax<qreal>(0, radius_ - half), qMax<qreal>(0, radius_ - half));
  }

 private:
  int radius_;
};

}  // namespace

RemoteFocusable::RemoteFocusable(std::function<void()> onTap, QWidget* child, int borderRadius,
                                 QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), child_(child), borderRadius_(borderRadius) {
  followInputKind();
  describeKitWidgets();
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child_);
  // The ring is not added to the layout. It is placed by hand in handleFocusChange and
  // resizeEvent, and it stays hidden until keyboard focus arrives.
  ring_ = new FocusRing(borderRadius_, this);
  ring_->hide();
}

void RemoteFocusable::handleFocusChange(bool focused) {
  // Repeated calls with an unchanged state return early, so the ring is not moved or raised again.
  if (focused == focused_) return;
  focused_ = focused;
  ring_->setGeometry(rect());
  ring_->setVisible(focused_);
  // Raising puts the ring above the child, which was created first and would otherwise cover it.
  if (focused_) ring_->raise();
}

void RemoteFocusable::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Only focus judged to come from the keyboard shows the ring. Focus gained by a click keeps it
  // hidden.
  handleFocusChange(isKeyboardFocus(this, event->reason()));
}

void RemoteFocusable::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  handleFocusChange(false);
}

void RemoteFocusable::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to the base class. A left press is only remembered; the tap waits for the
  // release.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void RemoteFocusable::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs a left press on this widget and a left release inside its rect. Pressing and then
  // dragging out before release cancels the tap.
  const bool tap =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // The press flag is cleared on every release, so a later release without a new press cannot tap.
  pressed_ = false;
  if (tap && onTap_) onTap_();
}

void RemoteFocusable::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
      // These keys are consumed here and never reach the parent, even when onTap_ is empty.
      if (onTap_) onTap_();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void RemoteFocusable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The ring's geometry follows every resize, even while hidden, so it fits the widget when it
  // next shows.
  ring_->setGeometry(rect());
}

}  // namespace ui
