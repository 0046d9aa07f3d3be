// Names and labels of the engine stages.
#include "vpn_domain/models/vpn_connection_stage.h"

namespace {

struct StageInfo {
  const char16_t* name;
  const char16_t* label;
};

// Rows must follow the enum's declaration order, because name() and label() index this array by
// the enum's integer value: connected is 3, which selects row 3, "connected".
constexpr StageInfo kInfo[] = {
    {u"disconnected", u"Disconnected"},
    {u"preparing", u"Preparing"},
    {u"connecting", u"Connecting"},
    {u"connected", u"Connected"},
    {u"reconnecting", u"Reconnecting"},
    {u"disconnecting", u"Disconnecting"},
    {u"error", u"Error"},
};

}  // namespace

QString name(VpnConnectionStage stage) {
  return QString::fromUtf16(kInfo[static_cast<int>(stage)].name);
}
QString label(VpnConnectionStage stage) {
  return QString::fromUtf16(kInfo[static_cast<int>(stage)].label);
}
QString toString(VpnConnectionStage stage) {
  // Prefixes the type name: connected gives "VpnConnectionStage.connected".
  return QStringLiteral("VpnConnectionStage.") + name(stage);
}

// The comparison is exact and case-sensitive, so "Connected" or " connected" gives nullopt.
std::optional<VpnConnectionStage> vpnConnectionStageFromName(const QString& text) {
  for (const auto s : kAllVpnConnectionStages) {
    if (text == QStringView(kInfo[static_cast<int>(s)].name)) return s;
  }
  return std::nullopt;
}
