// The drop shadow drawn from its nine-piece picture gives the pixels of the rings it replaces.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <cstdlib>

#include "app/ui/foundation/kit.h"

namespace {

struct ShadowCase {
  const char* name;
  QRectF rect;
  qreal radius;
  ui::Shadow shadow;
  qreal dpr;
  QPointF translation;
};

QImage painted(const ShadowCase& c, bool rings) {
  const QSize logical(420, 320);
  QImage image(logical * c.dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(c.dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.translate(c.translation);
  if (rings) {
    ui::paintShadowRings(p, c.rect, c.radius, c.shadow);
  } else {
    ui::paintShadow(p, c.rect, c.radius, c.shadow);
  }
  return image;
}

// The largest difference of one channel of one pixel, and where.
struct Difference {
  int most = 0;
  QPoint at;
};

Difference differenceOf(const QImage& a, const QImage& b) {
  Difference d;
  for (int y = 0; y < a.height(); ++y) {
    const auto* x = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* z = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int i = 0; i < a.width(); ++i) {
      const int most =
          std::max({std::abs(qAlpha(x[i]) - qAlpha(z[i])), std::abs(qRed(x[i]) - qRed(z[i])),
                    std::abs(qGreen(x[i]) - qGreen(z[i])), std::abs(qBlue(x[i]) - qBlue(z[i]))});
      if (most > d.most) d = {most, {i, y}};
    }
  }
  return d;
}

TEST(ShadowTest, TheNinePiecesGiveThePixelsOfTheRings) {
  const QColor shade(0, 0, 0, 90);
  const ShadowCase cases[] = {
      {"a panel's card on the pixel grid's half",
       {20.5, 30.5, 300, 200},
       18,
       {shade, 10, {0, 4}},
       1,
       {}},
      {"a panel's card at twice the pixel ratio",
       {20.5, 30.5, 300, 200},
       18,
       {shade, 10, {0, 4}},
       2,
       {}},
      {"a card at a fractional ratio and position",
       {33.3, 41.7, 250.4, 180.2},
       12,
       {shade, 10, {0, 4}},
       1.5,
       {3.25, 1.75}},
      {"an overlay's wide blur",
       {60, 60, 280, 180},
       20,
       {QColor(20, 30, 40, 140), 24, {0, 10}},
       1,
       {}},
      {"square corners, where inner rings start inside the card",
       {40, 40, 200, 120},
       0,
       {shade, 16, {2, 6}},
       1,
       {0.5, 0}},
      {"a radius smaller than the blur", {40, 40, 200, 120}, 3, {shade, 16, {0, 6}}, 2, {}},
      {"a chip too small to cut, drawn ring by ring",
       {100, 100, 30, 20},
       14,
       {shade, 4, {0, 2}},
       1,
       {}},
  };
  for (const ShadowCase& c : cases) {
    SCOPED_TRACE(c.name);
    QPixmapCache::clear();
    const QImage rings = painted(c, true);
    const QImage pieces = painted(c, false);
    const Difference d = differenceOf(rings, pieces);
    EXPECT_LE(d.most, 1) << "at " << d.at.x() << "," << d.at.y();
    // The shadow was drawn at all: the middle under the card is shaded.
    const QPointF middle = (c.rect.center() + c.shadow.offset + c.translation) * c.dpr;
    EXPECT_GT(qAlpha(pieces.pixel(middle.toPoint())), 0);
    // And drawn again from the kept picture, the same.
    EXPECT_EQ(differenceOf(pieces, painted(c, false)).most, 0);
  }
}

// A card sliding across a pixel, the pictures kept between its places: at a ratio of 1.25 the
// grid's floor under the blur's reach and the ceiling past the corner move on at the same
// place, and two places a hair apart have pictures of one size and phase with the card a pixel
// apart in them.
TEST(ShadowTest, PicturesKeptForOnePlaceAreNotUsedAPixelAway) {
  QPixmapCache::clear();
  for (int i = 0; i < 160; ++i) {
    const qreal shift = i / 160.0 / 1.25;
    const QRectF card(40 + shift, 40 + shift, 100, 80);
    const ShadowCase c{"sliding", card, 18, {QColor(0, 0, 0, 60), 8, {0, 0}}, 1.25, {}};
    SCOPED_TRACE(i);
    const Difference d = differenceOf(painted(c, true), painted(c, false));
    EXPECT_LE(d.most, 1) << "at " << d.at.x() << "," << d.at.y();
  }
}

TEST(ShadowTest, ARotatedPainterGetsTheRings) {
  const ShadowCase c{"rotated", {120, 80, 160, 100}, 12, {QColor(0, 0, 0, 120), 10, {0, 4}}, 1, {}};
  QImage rings(420, 320, QImage::Format_ARGB32_Premultiplied);
  QImage shadow(rings.size(), rings.format());
  for (QImage* image : {&rings, &shadow}) {
    image->fill(Qt::transparent);
    QPainter p(image);
    p.translate(200, 160);
    p.rotate(15);
    p.translate(-200, -160);
    if (image == &rings) {
      ui::paintShadowRings(p, c.rect, c.radius, c.shadow);
    } else {
      ui::paintShadow(p, c.rect, c.radius, c.shadow);
    }
  }
  EXPECT_EQ(differenceOf(rings, shadow).most, 0);
}

}  // namespace
