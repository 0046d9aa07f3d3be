// Feeds arbitrary access-summary answers to the catalog mapper: every shape must map to a
// catalog (or a refusal of the system's own kind), and the catalog's profiles must survive a
// round trip through their map form.
#include <cstdlib>

#include "app/api/control_plane/catalog_mapper.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Json> summary = fuzz::jsonOf(data, size);
  if (!summary) return 0;
  try {
    const ControlPlaneCatalog catalog = control_plane::catalogFromSummary(*summary);
    for (const VpnProfile& profile : catalog.profiles()) {
      if (VpnProfile::fromMap(profile.toMap()).toMap() != profile.toMap()) std::abort();
    }
  } catch (const Error&) {
  }
  return 0;
}
