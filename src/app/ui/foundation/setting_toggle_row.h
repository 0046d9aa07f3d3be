// A settings line with a title and a switch.
#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/foundation/animated_switch.h"

namespace ui {

// A row with a title and a switch; flipping the switch reports the new value.
class SettingToggleRow : public QWidget {
  Q_OBJECT
 public:
  SettingToggleRow(const QString& title, bool value, std::function<void(bool)> onChanged,
                   QWidget* parent = nullptr);
  void setValue(bool value);
  AnimatedSwitch* toggle() const { return switch_; }

 private:
  AnimatedSwitch* switch_;
  std::function<void(bool)> onChanged_;
};

}  // namespace ui
