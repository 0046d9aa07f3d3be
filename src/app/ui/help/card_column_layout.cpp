// Stacks the cards of a pushed page so their shadows overlap and the cards sit `gap` apart.
#include "app/ui/help/card_column_layout.h"

#include <QWidget>

#include "app/ui/foundation/theme.h"

namespace ui {

// Only stores `reach` and `gap`; the distance between neighbouring widgets is derived from them by
// `step()` each time it is needed.
CardColumnLayout::CardColumnLayout(QWidget* parent, QMargins reach, int gap)
    : ArrangedLayout(parent), reach_(reach), gap_(gap) {}

// Adds up the minimum heights of the shown items with one step between each pair. The step can be
// negative: with gap 8 and a reach of 6 above and 10 below, step is 8 − 6 − 10 = −8, so
// neighbouring widgets overlap by 8.
QSize CardColumnLayout::minimumSize() const {
  int width = 0;
  int height = 0;
  int shown = 0;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    width = qMax(width, item->minimumSize().width());
    // The first shown item adds no step; every later one adds one in front of itself.
    height += item->minimumSize().height() + (shown++ ? step() : 0);
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), qMax(0, height) + m.top() + m.bottom());
}

// The width is the widest hint among the shown items plus the margins, and the height is whatever
// heightForWidth gives at that width.
QSize CardColumnLayout::sizeHint() const {
  int width = 0;
  for (QLayoutItem* item : items()) {
    if (!item->isEmpty()) width = qMax(width, item->sizeHint().width());
  }
  const QMargins m = contentsMargins();
  width += m.left() + m.right();
  return {width, heightForWidth(width)};
}

// Lays the shown items top to bottom at the area's full width when `apply` is true, and only
// measures when it is false. It returns the height used, counted from the top of `rect`.
int CardColumnLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int y = area.y();
  int shown = 0;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    if (shown++) y += step();
    // An item's height comes from heightForWidth at the area width if it has one, else from its
    // size hint, and is never less than its minimum height.
    const int h = qMax(item->minimumSize().height(), item->hasHeightForWidth()
                                                         ? item->heightForWidth(area.width())
                                                         : item->sizeHint().height());
    if (apply) item->setGeometry(QRect(area.x(), y, area.width(), h));
    y += h;
  }
  // `y` already includes the top margin, so only the bottom one is added. Example: rect at y 0,
  // margins 4, two items 50 high, step −8: y runs 4 → 54 → 46 → 96, and it returns 100.
  return y - rect.y() + contentsMargins().bottom();
}

}  // namespace ui
