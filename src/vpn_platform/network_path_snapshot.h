// The device's network path as the native engine sees it: its status and a snapshot record.
// Both are read leniently: an engine event never fails these readings.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "common/enum_table.h"
#include "common/json_fwd.h"

enum class VpnNetworkPathStatus {
  satisfied,           // a usable path exists
  unsatisfied,         // no usable path
  requiresConnection,  // a path exists once a connection (e.g. a dial-up) is brought up
  unknown,             // the engine gave no status, or one this client does not know
};

// name() ("requiresConnection") and toString() ("VpnNetworkPathStatus.requiresConnection")
// come from the table; the statuses are not shown, so each label is its name.
template <>
struct EnumTable<VpnNetworkPathStatus> {
  static constexpr std::u16string_view typeName = u"VpnNetworkPathStatus";
  static constexpr EnumEntry<VpnNetworkPathStatus> entries[] = {
      {VpnNetworkPathStatus::satisfied, u"satisfied", u"satisfied"},
      {VpnNetworkPathStatus::unsatisfied, u"unsatisfied", u"unsatisfied"},
      {VpnNetworkPathStatus::requiresConnection, u"requiresConnection", u"requiresConnection"},
      {VpnNetworkPathStatus::unknown, u"unknown", u"unknown"},
  };
};

inline constexpr auto kAllVpnNetworkPathStatuses = allValues<VpnNetworkPathStatus>();

// The value whose name equals the text exactly (case-sensitive).
inline std::optional<VpnNetworkPathStatus> vpnNetworkPathStatusFromName(const QString& name) {
  return enumFromName<VpnNetworkPathStatus>(name);
}
// Any non-null value by its text form; null or no match gives unknown.
VpnNetworkPathStatus vpnNetworkPathStatusFromValue(const Json& value);

class VpnNetworkPathSnapshot {
 public:
  explicit VpnNetworkPathSnapshot(VpnNetworkPathStatus status = VpnNetworkPathStatus::unknown,
                                  bool isReachable = false,
                                  QString interfaceType = QStringLiteral("unknown"),
                                  bool isExpensive = false, bool isConstrained = false)
      : status_(status),
        isReachable_(isReachable),
        interfaceType_(std::move(interfaceType)),
        isExpensive_(isExpensive),
        isConstrained_(isConstrained) {}

  // The flags are true only for the bool true; "interfaceType" is the text form of any non-null
  // value. The engine's "timestampEpochMillis" is not kept. Raises TypeError only for a
  // non-map.
  static VpnNetworkPathSnapshot fromMap(const Json& map);

  VpnNetworkPathStatus status() const { return status_; }
  bool isReachable() const { return isReachable_; }
  const QString& interfaceType() const { return interfaceType_; }
  bool isExpensive() const { return isExpensive_; }
  bool isConstrained() const { return isConstrained_; }

  bool operator==(const VpnNetworkPathSnapshot&) const = default;

 private:
  VpnNetworkPathStatus status_;
  bool isReachable_;
  QString interfaceType_;
  bool isExpensive_;
  bool isConstrained_;
};
