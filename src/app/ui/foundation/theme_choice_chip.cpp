// The chip's size and its selected and quiet looks.
#include "app/ui/foundation/theme_choice_chip.h"

#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

// The selection is set before the label and font. The tap callback is moved into the click
// connection, and an empty function is checked for, so a chip built without one only toggles its
// looks.
ThemeChoiceChip::ThemeChoiceChip(const QString& label, const QString& icon, bool selected,
                                 std::function<void()> onTap, QWidget* parent)
    : ChoiceButton(parent), icon_(icon) {
  setSelected(selected);
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  QFont f = textFont(TextRole::labelLarge);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// Width from left to right: a 14 px inset, the 18 px icon, an 8 px gap, the label's advance and a
// 16 px end. A label 60 px wide gives 116 by 42.
QSize ThemeChoiceChip::sizeHint() const {
  const QFontMetrics fm(font());
  return {14 + 18 + 8 + fm.horizontalAdvance(text()) + 16, 42};
}

void ThemeChoiceChip::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool chosen = selected();
  // A selected chip's box stops 3 px above the bottom instead of 1, which leaves room below for
  // its shadow, cast 2 px down.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, chosen ? -3 : -1);
  if (chosen) {
    paintShadow(p, box, 14, Shadow{t.chipShadow, 4, {0, 2}});
    p.setBrush(t.surface);
    p.setPen(QPen(t.border, 1));
  } else {
    p.setBrush(t.mutedSurface);
    p.setPen(Qt::NoPen);
  }
  p.drawRoundedRect(box, 14, 14);
  // The ring is drawn only for focus that came from the keyboard, on the same 14 px rounded box.
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, box, 14);
  const QColor ink = chosen ? t.text : t.mutedText;
  // The 18 px icon is centred on the box's height; the text starts after the icon and gap,
  // matching the widths in sizeHint.
  paintIcon(p, QRectF(box.left() + 14, box.center().y() - 9, 18, 18), icon_, ink);
  p.setPen(ink);
  p.drawText(box.adjusted(14 + 18 + 8, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace ui
