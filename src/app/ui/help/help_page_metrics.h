// Sizes the help page's category grid, strip and cards share; nothing else uses them.
#pragma once

#include <QColor>
#include <QMargins>


namespace ui {

// Columns of the category grid: 3 from 820 wide, 2 from 560, else 1.
int helpGridColumns(int width);

namespace help_page {

inline constexpr int kPageMaxWidth = 840;
inline constexpr int kCellHeight = 74;
inline constexpr int kCellGap = 8;
// The room a card's shadow takes around it.
inline const QMargins kCardShadow = shadowMargins(Shadow{QColor(), 10, {0, 4}});
// Texts outside the cards line up with the cards' edges, not their shadows.
inline const int kShadowInset = kCardShadow.left();

}  // namespace help_page

}  // namespace ui
