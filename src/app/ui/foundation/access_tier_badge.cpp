// The tier pill's size and painting.
#include "app/ui/foundation/access_tier_badge.h"

#include <QPainter>

#include "app/ui/foundation/theme.h"

namespace ui {

// The weight is raised on a copy of the small label font, and the result is set as the widget's
// own font. sizeHint measures the label with that font, and paintEvent draws the label in it.
AccessTierBadge::AccessTierBadge(const QString& label, QWidget* parent)
    : QWidget(parent), label_(label) {
  QFont f = textFont(TextRole::labelSmall);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AccessTierBadge::sizeHint() const {
  const QFontMetrics fm(font());
  // The pill adds 7 px of padding on each side and 2 px above and below. A 30 px label with a 16
  // px line height hints 44 × 20.
  return {fm.horizontalAdvance(label_) + 14, fm.height() + 4};
}

void AccessTierBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(borderColor(this), 1));
  p.setBrush(mutedSurface(this));
  // The half-pixel inset keeps the 1 px border on whole pixels. A radius of half the height makes
  // both ends fully round.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setPen(mutedText(this));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

}  // namespace ui
