// The speed test's grid of result cards, shaped by its width. Used by the page alone.
#pragma once

#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <array>

#include "app/ui/speed_test/result_card.h"
#include "app/ui/speed_test/speed_test_rules.h"

namespace ui::speed_test_view {

class ResultGrid : public QWidget {
 public:
  // A fixed vertical policy with height-for-width makes layouts ask the grid for its height at a
  // given width.
  explicit ResultGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void setCards(std::array<ResultCard*, 4> cards) {
    cards_ = cards;
    // The first card's shadow reach is used for the whole grid, so cards[0] must not be null.
    reach_ = cards_[0]->shadowReach();
  }
  void setWide(bool wide) {
    if (wide == wide_) return;
    wide_ = wide;
    place();
  }
  ResultGridShape shape() const { return resultGridShape(wide_, innerWidth(width())); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const ResultGridShape s = resultGridShape(wide_, innerWidth(width));
    // Rounding up: 4 cards in 2 columns gives 2 rows, in 3 columns 2 rows, and in 4 columns 1 row.
    const int rows = (4 + s.columns - 1) / s.columns;
    // Gaps fall only between rows. The reach is added once at the top and once at the bottom so
    // the edge cards' shadows fit.
    return rows * tileHeight(width, s) + (rows - 1) * s.gap + reach_.top() + reach_.bottom();
  }
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  int innerWidth(int width) const { return qMax(0, width - reach_.left() - reach_.right()); }
  int tileWidth(int width, const ResultGridShape& s) const {
    return qMax(0, (innerWidth(width) - (s.columns - 1) * s.gap) / s.columns);
  }
  int tileHeight(int width, const ResultGridShape& s) const {
    // For example, a tile 180 px wide with an aspect ratio of 2 comes out 90 px high.
    return qRound(tileWidth(width, s) / s.aspectRatio);
  }
  void place() {
    const ResultGridShape s = shape();
    const int w = tileWidth(width(), s);
    const int h = tileHeight(width(), s);
    for (int i = 0; i < 4; ++i) {
      // Slots are null until setCards runs, so a resize before that only fixes the height.
      if (!cards_[i]) continue;
      cards_[i]->setCompact(s.compact);
      const int col = i % s.columns;
      const int row = i / s.columns;
      // Each tile is the card's own rect. Growing it by the reach places the shadow outside the
      // tile, so neighbouring cards' shadows overlap the gaps rather than the cards.
      const QRect tile(reach_.left() + col * (w + s.gap), reach_.top() + row * (h + s.gap), w, h);
      cards_[i]->setGeometry(tile.marginsAdded(reach_));
    }
    // The height follows the width; a fixed height keeps every enclosing layout honest.
    const int wanted = heightForWidth(width());
    // Setting the height only when it differs avoids a layout pass on every resize that leaves it
    // unchanged.
    if (minimumHeight() != wanted || maximumHeight() != wanted) setFixedHeight(wanted);
  }

  std::array<ResultCard*, 4> cards_{};
  QMargins reach_;
  bool wide_ = true;
};

}  // namespace ui::speed_test_view
