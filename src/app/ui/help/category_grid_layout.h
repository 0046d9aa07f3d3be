// The help page's grid of category cards.
#pragma once

#include <QLayout>
#include <QWidget>
#include <vector>

#include "app/ui/help/help_page_metrics.h"

namespace ui::help_page {

// Cards of equal width in rows of `helpGridColumns(width)`, 74 high with gaps of 8 between the
// cards themselves; each card's widget reaches out around it for its shadow.
class CategoryGridLayout : public QLayout {
 public:
  explicit CategoryGridLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  ~CategoryGridLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override {
    return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr;
  }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(i)];
    items_.erase(items_.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int columns = helpGridColumns(width);
    const int rows = (count() + columns - 1) / columns;
    return rows == 0 ? 0
                     : kCardShadow.top() + rows * kCellHeight + (rows - 1) * kCellGap +
                           kCardShadow.bottom();
  }
  QSize sizeHint() const override { return {kPageMaxWidth, heightForWidth(lastWidth_)}; }
  QSize minimumSize() const override { return {120, heightForWidth(lastWidth_)}; }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const int columns = helpGridColumns(rect.width());
    // The cards' edges line up with those of the panels above and below.
    const QRect cards = rect.marginsRemoved(kCardShadow);
    const int cell = (cards.width() - (columns - 1) * kCellGap) / columns;
    for (int i = 0; i < count(); ++i) {
      const int row = i / columns;
      const int col = i % columns;
      const QRect card(cards.x() + col * (cell + kCellGap),
                       cards.y() + row * (kCellHeight + kCellGap), cell, kCellHeight);
      items_[static_cast<size_t>(i)]->setGeometry(card.marginsAdded(kCardShadow));
    }
    if (rect.width() != lastWidth_) {
      lastWidth_ = rect.width();
      if (parentWidget()) parentWidget()->updateGeometry();
    }
  }
  int columns() const { return helpGridColumns(lastWidth_); }

 private:
  std::vector<QLayoutItem*> items_;
  int lastWidth_ = kPageMaxWidth;
};

}  // namespace ui::help_page
