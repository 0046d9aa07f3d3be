// The category chip: icon and label on a pill, filled in the primary colour when selected.
#include "app/ui/help/help_category_chip.h"

#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

HelpCategoryChip::HelpCategoryChip(const QString& label, const QString& iconName,
                                   std::function<void()> onTap, QWidget* parent)
    : ChoiceButton(parent), icon_(iconName) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFont(textFont(TextRole::labelLarge));
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// The font alternates between Bold and Medium, but sizeHint always measures bold text, so the chip
// keeps the same width in either state.
void HelpCategoryChip::setSelected(bool selected) {
  setChecked(selected);
  QFont f = font();
  f.setWeight(selected ? QFont::Bold : QFont::Medium);
  setFont(f);
  updateGeometry();
  update();
}

// The bold text's advance plus 14 left padding, an 18 icon, an 8 gap and 14 right padding, at a
// fixed height of 36: text 60 wide gives 114 × 36.
QSize HelpCategoryChip::sizeHint() const {
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  return {QFontMetrics(bold).horizontalAdvance(text()) + 14 + 18 + 8 + 14, 36};
}

void HelpCategoryChip::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  const bool chosen = selected();
  const QColor ink = chosen ? t.primary : t.mutedText;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool dark = brightnessOf(this) == Brightness::dark;
  p.setBrush(chosen ? withAlpha(t.primary, dark ? 0.26 : 0.12) : t.mutedSurface);
  p.setPen(QPen(chosen ? withAlpha(t.primary, 0.5) : t.border, 1));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), height() / 2.0);
  // The brand teal is too dark to read on the dark surface; its lighter sibling stands in.
  const QColor shown = chosen && dark ? t.tertiary : ink;
  paintIcon(p, QRectF(14, (height() - 18) / 2.0, 18, 18), icon_, shown);
  p.setPen(shown);
  p.setFont(font());
  p.drawText(QRectF(14 + 18 + 8, 0, width() - 40 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
}

}  // namespace ui
