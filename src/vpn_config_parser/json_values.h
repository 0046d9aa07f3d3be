// Lenient reads of JSON members shared by the share-link and JSON-document halves of the parser.
#pragma once

#include <QString>

#include "common/json_fwd.h"
#include "common/json_readers.h"

namespace vpn_config_parser {

// The parser's readers: members by pointer, and a value's text as it is written (textOrJson).
using common::member;
using common::memberInteger;
using common::memberText;
using common::textOrJson;

// The outbound's trimmed "tag" when it is not empty, else "proxy".
QString outboundTag(const Json& outbound);

}  // namespace vpn_config_parser
