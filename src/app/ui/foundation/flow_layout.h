// A layout that places items left to right and wraps them onto new rows.
#pragma once

#include "app/ui/foundation/arranged_layout.h"

namespace ui {

// Places items left to right and wraps them onto new rows.
class FlowLayout : public ArrangedLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);

  Qt::Orientations expandingDirections() const override { return {}; }
  QSize minimumSize() const override;
  QSize sizeHint() const override;

 protected:
  int arrange(const QRect& rect, bool apply) const override;

 private:
  int hSpacing_;
  int vSpacing_;
};

}  // namespace ui
