// The badge finds the flag's code in the texts and draws the flag or the placeholder.
#include "app/ui/foundation/country_flag_badge.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/country_code.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// Width over height: with size 20, sizeHint gives qRound(27.6) = 28 by 20.
constexpr qreal kFlagAspect = 1.38;
// The placeholder icon's side as a share of the height. The icon is centred in the box.
constexpr qreal kFlagPlaceholderIcon = 0.68;

}  // namespace

CountryFlagBadge::CountryFlagBadge(const QString& country, const QString& flagEmoji, int size,
                                   int radius, QWidget* parent)
    : QWidget(parent), code_(resolveCountryCode(country, flagEmoji)), size_(size), radius_(radius) {
  // The size is fixed here once. Nothing shown changes size_ later, so the box in paintEvent
  // matches the widget.
  setFixedSize(sizeHint());
}

void CountryFlagBadge::set(const QString& country, const QString& flagEmoji) {
  code_ = resolveCountryCode(country, flagEmoji);
  // Only a repaint is needed, because the widget's size does not depend on the code.
  update();
}

// A code counts only when hasFlag accepts it. A resolved code without a flag still shows the
// placeholder.
bool CountryFlagBadge::showsPlaceholder() const { return !code_ || !hasFlag(*code_); }

QSize CountryFlagBadge::sizeHint() const { return {qRound(size_ * kFlagAspect), size_}; }

void CountryFlagBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The width is left unrounded, so the drawn box can be up to half a pixel off the widget's
  // rounded width.
  const QRectF box(QPointF(0, 0), QSizeF(size_ * kFlagAspect, size_));
  if (!showsPlaceholder()) {
    paintFlag(p, box, *code_, radius_);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(mutedSurface(this));
  p.drawRoundedRect(box, radius_, radius_);
  const qreal icon = size_ * kFlagPlaceholderIcon;
  paintIcon(p, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
            QStringLiteral("outlined_flag"), mutedText(this));
}

}  // namespace ui
