// The backdrop's colours in each theme and its painting.
#include "app/ui/home/app_backdrop.h"

#include <QPainter>
#include <QRadialGradient>

#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

struct BackdropColors {
  QColor base;
  QColor stops[3];
  QColor glows[3];  // top-left, right side, bottom-right
};

BackdropColors backdropColors(bool dark) {
  const ColorTable& t = colors(dark ? Brightness::dark : Brightness::light);
  return {t.backdropBase,
          {t.backdropStops[0], t.backdropStops[1], t.backdropStops[2]},
          {t.backdropGlows[0], t.backdropGlows[1], t.backdropGlows[2]}};
}

void paintGlow(QPainter& p, QPointF centre, qreal diameter, const QColor& color) {
  QRadialGradient g(centre, diameter / 2);
  g.setColorAt(0, color);
  QColor clear = color;
  clear.setAlphaF(0);
  g.setColorAt(1, clear);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, diameter / 2, diameter / 2);
}

}  // namespace

AppBackdrop::AppBackdrop(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-app-backdrop"));
}

void AppBackdrop::paintEvent(QPaintEvent*) {
  const BackdropColors c = backdropColors(brightnessOf(this) == Brightness::dark);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  // The base colour shows only through a stop that is not opaque; under opaque ones, filling
  // the whole window with it first would be a wasted pass over every pixel.
  if (c.stops[0].alpha() < 255 || c.stops[1].alpha() < 255 || c.stops[2].alpha() < 255) {
    p.fillRect(r, c.base);
  }
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, c.stops[0]);
  g.setColorAt(0.5, c.stops[1]);
  g.setColorAt(1, c.stops[2]);
  p.fillRect(r, g);
  const qreal big = qMax(r.width(), r.height());
  paintGlow(p, QPointF(r.width() * 0.12, r.height() * 0.08), big * 0.55, c.glows[0]);
  paintGlow(p, QPointF(r.width() * 0.98, r.height() * 0.42), big * 0.45, c.glows[1]);
  paintGlow(p, QPointF(r.width() * 0.9, r.height() * 0.98), big * 0.5, c.glows[2]);
}

}  // namespace ui
