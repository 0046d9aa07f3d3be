// The filled button in the error colours that confirms a destructive step.
#pragma once

#include <QString>

#include "app/ui/settings/busy_button.h"

namespace ui {

// A filled button in the error colours that can show a 16-pixel ring and a busy text instead of
// its icon and text.
class DangerButton : public BusyButton {
  Q_OBJECT
 public:
  DangerButton(const QString& icon, const QString& text, QWidget* parent = nullptr)
      : BusyButton(ButtonVariant::danger, icon, text, parent) {}
  QSize sizeHint() const override;
};

}  // namespace ui
