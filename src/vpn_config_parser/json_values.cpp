// Lenient reads of JSON members shared by both halves of the parser.
#include "vpn_config_parser/json_values.h"

#include <limits>

#include "common/json.h"
#include "common/text.h"

namespace vpn_config_parser {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString textForm(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return common::jsonText(value);
}

QString memberText(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value == nullptr || value->is_null() ? QString() : textForm(*value);
}

std::optional<std::int64_t> memberInteger(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  // The text form of a real always holds "." or an exponent, so only texts can still be literals.
  if (value->is_string()) return common::parseIntegerLiteral(textForm(*value));
  return std::nullopt;
}

QString outboundTag(const Json& outbound) {
  const QString tag = memberText(outbound, "tag").trimmed();
  return tag.isEmpty() ? QStringLiteral("proxy") : tag;
}

}  // namespace vpn_config_parser
