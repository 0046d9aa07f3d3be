// The threat panel's heading and rows, and the list of threats it offers.
#include "app/ui/settings/threat_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/settings/security_row_metrics.h"
#include "app/ui/settings/security_setting_row.h"

namespace ui {

using namespace security_row;

// Built once on the first call and returned by reference, so every caller walks the same order
// (tracker, malware, ads, leak, family). The panel's rows follow that order.
const std::vector<ThreatToggle>& threatToggleList() {
  static const std::vector<ThreatToggle> list{
      {QStringLiteral("tracker"), QStringLiteral("visibility_off"),
       QStringLiteral("Tracker blocker"),
       QStringLiteral("Stop third-party trackers across the web.")},
      {QStringLiteral("malware"), QStringLiteral("security"), QStringLiteral("Malware shield"),
       QStringLiteral("Block known malicious domains.")},
      {QStringLiteral("ads"), QStringLiteral("public"), QStringLiteral("Ad blocker"),
       QStringLiteral("Filter ads at the DNS layer.")},
      {QStringLiteral("leak"), QStringLiteral("show_chart"), QStringLiteral("DNS leak protection"),
       QStringLiteral("Force DNS through the VPN tunnel.")},
      {QStringLiteral("family"), QStringLiteral("family_restroom"), QStringLiteral("Family filter"),
       QStringLiteral("Filter adult and family-unsafe domains.")},
  };
  return list;
}

ThreatPanel::ThreatPanel(const ThreatToggleValues& threatToggles, bool familyFilterSupported,
                         bool dense, bool framed,
                         std::function<void(const QString&, bool)> onChanged, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-threat-panel"));
  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dense ? kDenseRowGap : kFullRowGap);
  auto* heading = new QLabel(QStringLiteral("Threat protection"), column);
  heading->setTextFormat(Qt::PlainText);
  QFont f = textFont(dense ? TextRole::titleSmall : TextRole::titleMedium);
  f.setWeight(QFont::Bold);
  heading->setFont(f);
  rows->addWidget(heading);
  for (const ThreatToggle& toggle : threatToggleList()) {
    // Without family support the family row is skipped. The panel then has four rows, rows() holds
    // four entries, and any family value in threatToggles is never read.
    if (toggle.key == QStringLiteral("family") && !familyFilterSupported) continue;
    // Each row starts from its stored value. A key missing from the map reads as false through
    // value()'s default.
    auto* row = new SecuritySettingRow(
        toggle.icon, toggle.title, toggle.subtitle, threatToggles.value(toggle.key, false),
        [onChanged, key = toggle.key](bool value) {
          if (onChanged) onChanged(key, value);
        },
        dense, column);
    row->setObjectName(QStringLiteral("marlune-threat-") + toggle.key);
    // Named, so a rebuild gives focus back to it.
    row->toggle()->setObjectName(QStringLiteral("marlune-threat-") + toggle.key +
                                 QStringLiteral("-switch"));
    rows->addWidget(row);
    // rows_ keeps the rows in display order. The rows are parented to column, so the widget tree
    // owns them and rows_ only points at them.
    rows_.push_back(row);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // A framed panel wraps the column in a Panel card with 18 px insets on every side and radius 24.
  // Otherwise the column sits bare in a margin-free layout.
  if (framed) {
    layout->addWidget(new Panel(column, QMargins(18, 18, 18, 18), 24, this));
  } else {
    layout->addWidget(column);
  }
}

}  // namespace ui
