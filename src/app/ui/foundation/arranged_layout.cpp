// The item keeping of the hand-written layouts.
#include "app/ui/foundation/arranged_layout.h"

namespace ui {

ArrangedLayout::ArrangedLayout(QWidget* parent) : QLayout(parent) {
  // The layout starts with no margins, so unless margins are set later it has none around its
  // items.
  setContentsMargins(0, 0, 0, 0);
}

ArrangedLayout::~ArrangedLayout() {
  // The layout owns every item it holds. takeAt removes an item without deleting it, and the
  // caller then owns it.
  for (QLayoutItem* item : items_) delete item;
}

void ArrangedLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* ArrangedLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* ArrangedLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int ArrangedLayout::heightForWidth(int width) const {
  // A zero-height rect with apply off only measures. arrange returns the height the items need at
  // this width and moves nothing.
  return arrange(QRect(0, 0, width, 0), false);
}

void ArrangedLayout::setGeometry(const QRect& rect) {
  // The base call records the rect as the layout's geometry before the items are placed in it.
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

}  // namespace ui
