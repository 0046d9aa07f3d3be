// The exact-server pill: "<n> servers" and a chevron, folding and unfolding its row on a tap.
#include "app/ui/locations/exact_server_toggle.h"

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui {

using namespace server_view;

ExactServerToggle::ExactServerToggle(int count, bool expanded, std::function<void()> onTap,
                                     bool compact, QWidget* parent)
    : QAbstractButton(parent), expanded_(expanded), compact_(compact) {
  // Singular only for exactly 1: a count of 0 gives "0 servers" and 3 gives "3 servers".
  setText(QString::number(count) +
          (count == 1 ? QStringLiteral(" server") : QStringLiteral(" servers")));
  // Both the tooltip and the chevron come from the expanded flag given at construction; nothing
  // shown here changes it later.
  setToolTip(expanded ? QStringLiteral("Hide exact servers")
                      : QStringLiteral("Choose an exact server"));
  setFont(textFont(TextRole::labelMedium));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(kTapFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

QSize ExactServerToggle::sizeHint() const {
  const QFontMetrics fm(font());
  const int arrow = compact_ ? 16 : 18;
  // The width is 10 of left padding, the text, a gap of 2, the chevron and 6 on the right. A
  // 50-pixel label in regular mode gives 10 + 50 + 2 + 18 + 6 = 86, by 28 high.
  return {10 + fm.horizontalAdvance(text()) + 2 + arrow + 6, compact_ ? 24 : 28};
}

void ExactServerToggle::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = t.mutedSurface;
  // Hover and press share one tinted fill; otherwise the fill is the muted surface.
  if (isDown() || underMouse()) fill = withAlpha(t.locationSelected, kPressFill);
  p.setBrush(fill);
  p.setPen(QPen(t.border, 1));
  // A radius of half the height turns the rounded rectangle into a pill.
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), height() / 2.0);
  p.setPen(t.text);
  p.setFont(font());
  const int arrow = compact_ ? 16 : 18;
  // The text starts at x = 10, and its width leaves room for the chevron plus 8, so a long label
  // cannot run under the arrow.
  p.drawText(QRect(10, 0, width() - 10 - arrow - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
  // The chevron sits 6 pixels from the right edge, centred vertically.
  paintIcon(p, QRectF(width() - arrow - 6, (height() - arrow) / 2.0, arrow, arrow),
            expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), t.mutedText);
}

}  // namespace ui
