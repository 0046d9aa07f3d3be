// Choices are checkable, and focus follows the kind of input in use.
#include "app/ui/foundation/choice_button.h"

#include "app/ui/foundation/television_focus.h"

namespace ui {

ChoiceButton::ChoiceButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  followInputKind();
}

}  // namespace ui
