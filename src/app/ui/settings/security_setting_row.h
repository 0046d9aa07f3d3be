// The protection switch row, and the binding that keeps a switch on the value it was handed:
// it reports a flip and the owner hands in the saved value on its next rebuild.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace ui {

class AnimatedSwitch;

// Makes `toggle` show `value` and report each flip once through `onChanged`, then return to
// `value`: the saved value arrives with the owner's next rebuild.
void bindSwitch(AnimatedSwitch* toggle, bool value, std::function<void(bool)> onChanged);

// A tinted box with an icon tile, a title and subtitle, and a switch. Dense rows are smaller,
// their switch is scaled to 0.82 and the subtitle stops after two lines.
class SecuritySettingRow : public QWidget {
  Q_OBJECT
 public:
  SecuritySettingRow(const QString& icon, const QString& title, const QString& subtitle, bool value,
                     std::function<void(bool)> onChanged, bool dense, QWidget* parent = nullptr);
  bool value() const { return value_; }
  AnimatedSwitch* toggle() const { return switch_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool value_;
  bool dense_;
  AnimatedSwitch* switch_;
};

}  // namespace ui
