/*
 * The ordered JSON type is instantiated in full here, matching its header's extern declaration.
 */
#include "common/json_instance.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
