// The round back button: a tonal circle, the arrow and a ring for keyboard focus.
#include "app/ui/help/round_back_button.h"

#include <QFocusEvent>
#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

RoundBackButton::RoundBackButton(QWidget* parent) : QAbstractButton(parent) {
  followInputKind();
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(QStringLiteral("Back"));
  setAccessibleName(QStringLiteral("Back"));
  setFixedSize(sizeHint());
}

void RoundBackButton::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = brightnessOf(this) == Brightness::dark;
  qreal alpha = dark ? 0.22 : 0.12;
  if (underMouse() || isDown()) alpha += 0.06;
  // The ring follows keyboard focus as every control's does, also when a page pushed from the
  // keyboard gives it focus.
  p.setPen(hasKeyboardFocus(this) ? QPen(t.primary, 2) : Qt::NoPen);
  p.setBrush(withAlpha(t.primary, alpha));
  p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  paintIcon(p, QRectF(rect()).adjusted(11, 11, -11, -11), QStringLiteral("arrow_back"),
            dark ? t.tertiary : t.primary);
}


}  // namespace ui
