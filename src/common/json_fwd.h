// The one dynamic value type: backend JSON, stored JSON and channel messages alike. Objects keep
// their insertion order, which several wire formats depend on.
#pragma once

#include <nlohmann/json_fwd.hpp>

using Json = nlohmann::ordered_json;
