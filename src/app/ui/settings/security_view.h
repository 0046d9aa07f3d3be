// The protection switches: the kill-switch row and the DNS threat panel, both drawn with one row
// element. They keep no value of their own: a switch shows what it was handed and reports a
// flip, and the owner hands in the saved value on its next rebuild.
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace ui {

class AnimatedSwitch;

// One DNS threat switch of the fixed list.
struct ThreatToggle {
  QString key;
  QString icon;
  QString title;
  QString subtitle;
};

// tracker, malware, ads, leak and family, in the order the panel shows them.
const std::vector<ThreatToggle>& threatToggleList();

// Threat key to value; a missing key reads as off.
using ThreatToggleValues = QMap<QString, bool>;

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

// The heading "Threat protection" and one row per threat (family only when supported),
// optionally in a card of its own. Each row is named "marlune-threat-<key>".
class ThreatPanel : public QWidget {
  Q_OBJECT
 public:
  ThreatPanel(const ThreatToggleValues& threatToggles, bool familyFilterSupported, bool dense,
              bool framed, std::function<void(const QString& key, bool value)> onChanged,
              QWidget* parent = nullptr);
  const std::vector<SecuritySettingRow*>& rows() const { return rows_; }

 private:
  std::vector<SecuritySettingRow*> rows_;
};

}  // namespace ui
