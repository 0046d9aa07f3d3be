// The brand image in a rounded square, with an optional border and shadows.
#pragma once

#include <QColor>
#include <QMargins>
#include <QPen>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/foundation/kit.h"

namespace ui {

// The brand image in a rounded square (the theme surface when no background is given).
class MarluneBrandMark : public QWidget {
  Q_OBJECT
 public:
  MarluneBrandMark(int size, int radius, std::optional<QColor> background = std::nullopt,
                   std::optional<QPen> border = std::nullopt, std::vector<Shadow> shadows = {},
                   QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int size_;
  int radius_;
  std::optional<QColor> background_;
  std::optional<QPen> border_;
  std::vector<Shadow> shadows_;
  QMargins reach_;
};

}  // namespace ui
