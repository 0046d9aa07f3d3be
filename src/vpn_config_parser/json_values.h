// Lenient reads of JSON members shared by the share-link and JSON-document halves of the parser.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "common/json_fwd.h"

namespace vpn_config_parser {

// The member of an object, or null when the value is no object or has no such member. A member
// holding JSON null is returned as it is.
const Json* member(const Json& object, const char* key);

// The text form of a value: a text as it is, anything else as compact JSON ("null", "true",
// "443", "443.0", "[1,2]").
QString textForm(const Json& value);

// The text form of a member, or the empty text when it is absent or null.
QString memberText(const Json& object, const char* key);

// An integer member, or one given as the text of an integer literal (" 443", "0x1bb"). Reals,
// other kinds and integers beyond 64 bits give nothing.
std::optional<std::int64_t> memberInteger(const Json& object, const char* key);

// The outbound's trimmed "tag" when it is not empty, else "proxy".
QString outboundTag(const Json& outbound);

}  // namespace vpn_config_parser
