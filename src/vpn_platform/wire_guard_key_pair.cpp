// Reads a generated WireGuard key pair from the engine's answer map.
#include "vpn_platform/wire_guard_key_pair.h"

#include "common/errors.h"
#include "common/json.h"

namespace {

QString key(const Json& map, const char* name) {
  const auto it = map.find(name);
  if (it == map.end() || it->is_null()) return {};
  // The message names the key only: the value may be a secret.
  if (!it->is_string()) {
    throw TypeError(QStringLiteral("WireGuardKeyPair \"%1\" must be a text.").arg(name));
  }
  return it->get<QString>();
}

}  // namespace

WireGuardKeyPair WireGuardKeyPair::fromMap(const Json& map) {
  if (!map.is_object()) throw TypeError(QStringLiteral("WireGuardKeyPair must be a map."));
  return WireGuardKeyPair(key(map, "privateKey"), key(map, "publicKey"));
}
