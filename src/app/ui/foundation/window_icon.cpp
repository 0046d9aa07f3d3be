// Window icon drawing per badge state.
#include "app/ui/foundation/window_icon.h"

#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/theme.h"

namespace ui {

QPixmap windowIconPixmap(BadgeState state, int size) {
  // The transparent fill lets the desktop show around the rounded tile and the dot.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size, size);
  p.setPen(Qt::NoPen);
  // The icon sits on the desktop, outside the app's theme: it always takes the light roles.
  const ColorTable& t = colors(Brightness::light);
  p.setBrush(t.surface);
  // Insets scale with the size. At 32 px the tile sits 1.28 px in with a 7.04 px corner radius,
  // and the brand mark sits 4.48 px in.
  p.drawRoundedRect(box.adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04), size * 0.22,
                    size * 0.22);
  paintBrandImage(p, box.adjusted(size * 0.14, size * 0.14, -size * 0.14, -size * 0.14),
                  BrandImage::mark);
  if (state != BadgeState::clear) {
    // The dot fills the bottom-right 38% of the icon, 12.16 px at 32 px. The onHue disc is drawn
    // first, then the state colour inset by 14% of it, so a rim of onHue rings the coloured dot.
    const qreal d = size * 0.38;
    const QRectF dot(size - d, size - d, d, d);
    p.setBrush(t.onHue);
    p.drawEllipse(dot);
    p.setBrush(state == BadgeState::connected ? t.badgeConnected : t.badgeConnecting);
    p.drawEllipse(dot.adjusted(d * 0.14, d * 0.14, -d * 0.14, -d * 0.14));
  }
  return pixmap;
}

QIcon windowIcon(BadgeState state) {
  QIcon icon;
  // Each size is painted on its own rather than scaled, so the icon can hand the platform the
  // pixmap nearest the size it shows.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(windowIconPixmap(state, size));
  return icon;
}

WindowIconBadge::WindowIconBadge(QWidget* window) : window_(window) {
  // The state starts as clear, so the first icon has no dot.
  if (window_) window_->setWindowIcon(windowIcon(state_));
}

void WindowIconBadge::setState(const QString& state) {
  const auto parsed = badgeStateFromName(state);
  if (!parsed) return;
  state_ = *parsed;
  // window_ is a QPointer, so once the window is gone only the state is recorded.
  if (window_) window_->setWindowIcon(windowIcon(state_));
}

}  // namespace ui
