// The button's focus and its selected, hovered and quiet looks.
#include "app/ui/home/sidebar_button.h"

#include <QFocusEvent>
#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// QColor(QRgb) takes the colour as opaque and drops any alpha in rgb. setAlphaF then sets the
// alpha as a fraction, so 0.28 gives roughly 71 of 255.
QColor rgba(QRgb rgb, qreal alpha) {
  QColor c(rgb);
  c.setAlphaF(alpha);
  return c;
}

}  // namespace

SidebarButton::SidebarButton(AppNavItem item, bool selected, std::function<void()> onTap,
                             QWidget* parent)
    : ChoiceButton(parent), item_(std::move(item)) {
  setSelected(selected);
  setObjectName(QStringLiteral("marlune-nav-") + name(item_.nav));
  setToolTip(item_.label);
  setAccessibleName(item_.label);
  setCursor(Qt::PointingHandCursor);
  followInputKind();
  setFocusPolicy(Qt::StrongFocus);
  // Fixed at the 48 by 48 size hint, so the rail's layout never stretches the button.
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void SidebarButton::handleFocusChange(bool focused) {
  // Repaints only when the keyboard-focus state actually flips.
  if (focused == focused_) return;
  focused_ = focused;
  update();
}

void SidebarButton::focusInEvent(QFocusEvent* event) {
  ChoiceButton::focusInEvent(event);
  // focused_ follows what isKeyboardFocus reports for this focus reason, not focus as such, so the
  // ring depends on how focus arrived.
  handleFocusChange(isKeyboardFocus(this, event->reason()));
}

void SidebarButton::focusOutEvent(QFocusEvent* event) {
  ChoiceButton::focusOutEvent(event);
  handleFocusChange(false);
}

void SidebarButton::paintEvent(QPaintEvent*) {
  const QColor kNavTeal = colorsOf(this).primary;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPen pen(Qt::NoPen);
  // The focus ring outranks the selected outline. Focus gives a solid 2.5 pen, selection alone
  // gives a 1-pixel pen at 28% alpha, and otherwise there is no outline.
  if (focused_) {
    pen = QPen(kNavTeal, 2.5);
  } else if (selected()) {
    pen = QPen(rgba(kNavTeal.rgb(), 0.28), 1);
  }
  p.setPen(pen);
  p.setBrush(selected() ? rgba(kNavTeal.rgb(), 0.12) : QColor(Qt::transparent));
  p.drawRoundedRect(box, 14, 14);
  const QColor ink = selected() ? kNavTeal : mutedText(this);
  // A 24 by 24 icon centred in the box: the box centre minus (12, 12) is its top-left corner. It
  // is tinted teal when selected and muted otherwise.
  paintIcon(p, QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), item_.icon, ink);
}

}  // namespace ui
