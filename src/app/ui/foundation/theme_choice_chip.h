// One appearance choice of the settings page: an icon and a label on a chip.
#pragma once

#include <functional>

#include "app/ui/foundation/choice_button.h"

namespace ui {

// An appearance choice: raised with a border when selected, flat and muted otherwise.
class ThemeChoiceChip : public ChoiceButton {
  Q_OBJECT
 public:
  ThemeChoiceChip(const QString& label, const QString& icon, bool selected,
                  std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString icon_;
};

}  // namespace ui
