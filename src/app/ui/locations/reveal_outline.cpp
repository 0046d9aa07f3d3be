// The reveal outline: a rounded accent line and a soft glow, faded by its strength.
#include "app/ui/locations/reveal_outline.h"

#include <QPainter>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui::server_view {

RevealOutline::RevealOutline(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RevealOutline::setStrength(qreal strength) {
  strength_ = strength;
  update();
}

void RevealOutline::paintEvent(QPaintEvent*) {
  if (strength_ <= 0) return;
  const QColor teal = colorsOf(this).accent;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  // A soft glow: rings inside the edge, fading inwards.
  constexpr int kGlowRings = 6;
  for (int i = kGlowRings; i >= 1; --i) {
    p.setPen(QPen(withAlpha(teal, strength_ * 0.10 * (kGlowRings - i + 1) / kGlowRings), 2));
    const qreal inset = 1 + i * 1.5;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                      qMax(0.0, kListRadius - inset), qMax(0.0, kListRadius - inset));
  }
  p.setPen(QPen(withAlpha(teal, strength_ * kRevealOutlineOpacity), 1.5));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kListRadius, kListRadius);
}

}  // namespace ui::server_view
