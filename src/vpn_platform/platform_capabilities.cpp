// Reads the engine's "getCapabilities" answer: absent flags are false, other types fail.
#include "vpn_platform/platform_capabilities.h"

#include "common/errors.h"
#include "common/json.h"

namespace {

// Absent and null both give false, so an engine that leaves a flag out reports no support; a
// present 0, 1 or "true" raises TypeError naming the key instead of being coerced.
bool flag(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return false;
  if (!it->is_boolean()) {
    throw TypeError(QStringLiteral("PlatformCapabilities \"%1\" must be a bool.").arg(key));
  }
  return it->get<bool>();
}

}  // namespace

PlatformCapabilities PlatformCapabilities::fromMap(const Json& map) {
  if (!map.is_object()) throw TypeError(QStringLiteral("PlatformCapabilities must be a map."));
  return PlatformCapabilities(flag(map, "supportsLifecycle"), flag(map, "supportsTrafficStats"),
                              flag(map, "supportsSplitTunnel"));
}
