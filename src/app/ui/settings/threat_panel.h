// The DNS threat switches: the fixed list and the panel of rows that shows them.
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace ui {

class SecuritySettingRow;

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
