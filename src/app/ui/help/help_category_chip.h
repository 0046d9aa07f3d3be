// A chip of the help page's category strip.
#pragma once

#include <functional>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/choice_button.h"

namespace ui {

// A chip of the category strip; the selected one is drawn in the primary colour.
class HelpCategoryChip : public ChoiceButton {
  Q_OBJECT
 public:
  HelpCategoryChip(const QString& label, const QString& icon, std::function<void()> onTap,
                   QWidget* parent = nullptr);
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString icon_;
};

}  // namespace ui
