// The danger button's width, kept for the busy text.
#include "app/ui/settings/danger_button.h"

namespace ui {

QSize DangerButton::sizeHint() const {
  // Wide enough for the busy text too, so the dialog does not jump.
  return QPushButton::sizeHint().expandedTo({140, 0});
}

}  // namespace ui
