// The column of shadowed cards a pushed page scrolls.
#pragma once

#include <QMargins>

#include "app/ui/foundation/arranged_layout.h"

namespace ui {

// Cards stacked top to bottom at the full width, `gap` apart as drawn: each card's widget
// reaches out around the card by `reach` for its shadow, so neighbouring widgets overlap by the
// shadows between them. A widget of no card is as high as the reach alone.
class CardColumnLayout : public ArrangedLayout {
 public:
  CardColumnLayout(QWidget* parent, QMargins reach, int gap);

  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  QSize minimumSize() const override;
  QSize sizeHint() const override;

 protected:
  int arrange(const QRect& rect, bool apply) const override;

 private:
  // From one widget's bottom to the next one's top.
  int step() const { return gap_ - reach_.top() - reach_.bottom(); }
  QMargins reach_;
  int gap_;
};

}  // namespace ui
