// Rows fill up to the width and wrap; the height follows.
#include "app/ui/foundation/flow_layout.h"

#include <QWidget>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : ArrangedLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {}

// The largest single item plus the margins. A row may hold only one item after wrapping, so no
// spacing is added.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Everything on one row: widths summed with hSpacing_ between them, at the tallest item's height.
// Unlike arrange, empty items count here.
QSize FlowLayout::sizeHint() const {
  int w = 0;
  int h = 0;
  for (QLayoutItem* item : items()) {
    w += item->sizeHint().width() + (w ? hSpacing_ : 0);
    h = qMax(h, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(w, h) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    // Capped to the area's width, so an over-wide item takes a row alone at the area's width.
    const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    // A row wraps only once it already holds an item, so the first item of a row is always placed.
    // area.right() + 1 is the exclusive right edge. For example, with the area at x 0, 100 wide, x
    // at 60 and a hint 50 wide: 110 > 100, so it wraps.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + vSpacing_;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + hSpacing_;
    rowHeight = qMax(rowHeight, hint.height());
  }
  // Height used, measured from rect's top. The top margin is already inside y, and the bottom
  // margin is added here.
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace ui
