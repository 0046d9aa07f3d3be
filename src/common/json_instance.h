// The one JSON value type's members are compiled once, in json_instance.cpp, rather than again in
// every file that uses them; the precompiled headers carry this declaration to every file.
#pragma once

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<nlohmann::ordered_map>;
