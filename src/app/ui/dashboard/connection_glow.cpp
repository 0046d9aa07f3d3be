// The glow is one radial gradient, drawn once per size and colour.
#include "app/ui/dashboard/connection_glow.h"

#include <QPainter>
#include <QPixmapCache>
#include <QRadialGradient>

#include "app/ui/dashboard/dashboard_rules.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

using S = ConnectionStateType;

}  // namespace

// Ignores the mouse so clicks pass through to the toggle that sits over the glow.
ConnectionGlow::ConnectionGlow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-connection-glow"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An unchanged state neither repaints nor touches the cache.
void ConnectionGlow::setState(S state) {
  if (state == state_) return;
  state_ = state;
  update();
}

// Disconnected glows at half the strength of every other state (0.16 against 0.32), in the state
// colour for the current brightness.
void ConnectionGlow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0,
               picture(size(), stateColor(state_, brightnessOf(this)),
                       state_ == S::disconnected ? 0.16 : 0.32, devicePixelRatioF()));
}

// The key holds size, colour, strength and pixel ratio, so any change builds a new pixmap while
// repeated paints reuse the cached one.
QPixmap ConnectionGlow::picture(QSize size, const QColor& color, qreal strength, qreal dpr) {
  const QString key = QStringLiteral("connection-glow:%1x%2:%3:%4:%5")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(color.rgba())
                          .arg(strength)
                          .arg(dpr);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = QPixmap(size * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(QPointF(), QSizeF(size)).center();
  // The radius is half the shorter side, so the glow is a circle that fits the smaller dimension,
  // fading from full strength to 45% at 0.55 of the radius and to nothing at the edge.
  const qreal r = qMin(size.width(), size.height()) / 2.0;
  QRadialGradient g(c, r);
  g.setColorAt(0, withAlpha(color, strength));
  g.setColorAt(0.55, withAlpha(color, strength * 0.45));
  g.setColorAt(1, withAlpha(color, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  p.end();
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace ui
