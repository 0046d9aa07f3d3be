// The brand mark's shadows, square and image.
#include "app/ui/foundation/marlune_brand_mark.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The image's inset on each side, as a share of the square's side: a 64 px mark leaves 7.68 px
// around the image.
constexpr qreal kBrandImageMargin = 0.12;

}  // namespace

MarluneBrandMark::MarluneBrandMark(int size, int radius, std::optional<QColor> background,
                                   std::optional<QPen> border, std::vector<Shadow> shadows,
                                   QWidget* parent)
    : QWidget(parent),
      size_(size),
      radius_(radius),
      background_(background),
      border_(std::move(border)),
      shadows_(std::move(shadows)) {
  // reach_ ends up with, side by side, the largest margin that any shadow needs. With no shadows
  // it stays zero and the widget is just size by size.
  for (const Shadow& s : shadows_) {
    const QMargins m = shadowMargins(s);
    reach_ = QMargins(qMax(reach_.left(), m.left()), qMax(reach_.top(), m.top()),
                      qMax(reach_.right(), m.right()), qMax(reach_.bottom(), m.bottom()));
  }
  // Growing by the reach keeps shadows that spread outside the square from being clipped. A reach
  // of 10 on the left and the right makes a 48 px mark 68 px wide.
  setFixedSize(QSize(size, size).grownBy(reach_));
  setToolTip(QString());
}

void MarluneBrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The square is offset by the reach's left and top, and the shadows are painted first, so they
  // end up beneath it.
  const QRectF box(reach_.left(), reach_.top(), size_, size_);
  for (const Shadow& s : shadows_) paintShadow(p, box, radius_, s);
  p.setBrush(background_.value_or(colorsOf(this).surface));
  p.setPen(border_ ? *border_ : QPen(Qt::NoPen));
  // Insetting by half the pen width keeps a stroked border inside the square: a 2 px pen moves
  // each edge in by 1.
  const qreal inset = border_ ? border_->widthF() / 2 : 0;
  p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius_, radius_);
  const qreal margin = size_ * kBrandImageMargin;
  paintBrandImage(p, box.adjusted(margin, margin, -margin, -margin), BrandImage::mark);
}

}  // namespace ui
