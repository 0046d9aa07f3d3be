// Feeds arbitrary maps from the native side to the records the bridge reads them into: a
// profile, a connection snapshot, a log record and a network-path record. Each may refuse a
// map with the system's own error kinds, never crash.
#include <QDateTime>
#include <cstdlib>

#include "fuzz_input.h"
#include "vpn_domain/models/vpn_connection_snapshot.h"
#include "vpn_domain/models/vpn_profile.h"
#include "vpn_platform/network_path_snapshot.h"
#include "vpn_platform/vpn_log_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Json> map = fuzz::jsonOf(data, size);
  if (!map) return 0;
  try {
    const VpnProfile profile = VpnProfile::fromMap(*map);
    // What the bridge hands back must read as the same profile.
    if (VpnProfile::fromMap(profile.toMap()).toMap() != profile.toMap()) std::abort();
  } catch (const Error&) {
  }
  try {
    VpnConnectionSnapshot::fromMap(*map);
  } catch (const Error&) {
  }
  try {
    VpnLogEntry::fromMap(*map, QDateTime::fromMSecsSinceEpoch(1'767'225'600'000));
  } catch (const Error&) {
  }
  try {
    VpnNetworkPathSnapshot::fromMap(*map);
  } catch (const Error&) {
  }
  return 0;
}
