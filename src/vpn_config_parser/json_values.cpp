// Lenient reads of JSON members shared by both halves of the parser.
#include "vpn_config_parser/json_values.h"

namespace vpn_config_parser {

QString outboundTag(const Json& outbound) {
  const QString tag = memberText(outbound, "tag").trimmed();
  return tag.isEmpty() ? QStringLiteral("proxy") : tag;
}

}  // namespace vpn_config_parser
