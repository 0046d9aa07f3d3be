// The row lays out its title and switch and reports each flip.
#include "app/ui/foundation/setting_toggle_row.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

SettingToggleRow::SettingToggleRow(const QString& title, bool value,
                                   std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), switch_(new AnimatedSwitch(this)), onChanged_(std::move(onChanged)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  auto* heading = plainLabel(title, TextRole::titleSmall, this);
  QFont f = heading->font();
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  layout->addWidget(heading, 1);
  layout->addWidget(switch_);
  // The switch takes the row title as its accessible name, so assistive tools name the switch by
  // what it sets.
  switch_->setAccessibleName(title);
  // The value is set before the toggled connection exists, so the starting value is never reported
  // through onChanged_.
  switch_->setValue(value);
  connect(switch_, &AnimatedSwitch::toggled, this, [this](bool on) {
    if (onChanged_) onChanged_(on);
  });
}

// The value goes straight to the switch. Any toggled signal the switch emits reaches onChanged_
// through the constructor's connection.
void SettingToggleRow::setValue(bool value) { switch_->setValue(value); }

}  // namespace ui
