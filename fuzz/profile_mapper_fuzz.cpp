// Feeds arbitrary issue answers, with node-prepare data, to the profile mapper. The input is
// one JSON object: "answer" is the issue answer, "node_prepare" the node's answer. The mapper
// may refuse with its own error, never crash or hang.
#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/control_plane/profile_mapper.h"
#include "fuzz_input.h"

namespace {

const Json& member(const Json& object, const char* name) {
  static const Json none = Json::object();
  if (!object.is_object()) return none;
  const auto it = object.find(name);
  return it == object.end() ? none : *it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Json> input = fuzz::jsonOf(data, size);
  if (!input) return 0;
  static const Json privateKeys = {{"wireguard", "cFJpdmF0ZUtleUZvckZ1enppbmdPbmx5QUFBQUFBQUE="},
                                   {"amneziawg", "YW1uZXppYVByaXZhdGVLZXlGb3JGdXp6aW5nQUFBQUE="}};
  static const VpnProfile catalogProfile = VpnProfile::fromMap(
      Json{{"id", "auto"}, {"name", "Auto"}, {"protocol", "wireGuard"}, {"rawConfig", ""}});
  const Json& answer = member(*input, "answer");
  const Json& nodePrepare = member(*input, "node_prepare");
  for (const char* platform : {"linux", "windows"}) {
    try {
      control_plane::issuedVpnProfile(privateKeys, nodePrepare, answer, catalogProfile,
                                      QString::fromLatin1(platform));
    } catch (const Error&) {
    }
  }
  try {
    control_plane::fallbackCandidatesFromProfile(answer, privateKeys);
  } catch (const Error&) {
  }
  return 0;
}
