// The tinted icon square: a faint fill of the accent and the icon in it.
#include "app/ui/help/icon_tile.h"

#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

IconTile::IconTile(const QString& icon, QColor accent, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), accent_(accent) {
  setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(accent_, brightnessOf(this) == Brightness::dark ? 0.2 : 0.13));
  const qreal r = width() * 0.3;
  p.drawRoundedRect(QRectF(rect()), r, r);
  const qreal inset = width() * 0.24;
  paintIcon(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), icon_, accent_);
}

}  // namespace ui
