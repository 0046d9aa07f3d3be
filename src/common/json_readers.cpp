// Lenient readers of JSON: every shape mismatch reads as absent or empty.
#include "common/json_readers.h"

#include <limits>

#include "common/json.h"
#include "common/text.h"
#include "common/time_text.h"

namespace common {

namespace {

// A function-local static, so field() can hand out a reference to null that stays valid after it
// returns.
const Json& nullValue() {
  static const Json kNull;
  return kNull;
}

}  // namespace

QString textOrJson(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return jsonText(value);
}

// Null, objects, arrays and any other kind fall to the default and give empty text.
QString scalarText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
      return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      // nlohmann writes the shortest round-trip form and keeps ".0" on whole numbers.
      return QString::fromStdString(value.dump());
    default:
      return {};
  }
}

// A member holding JSON null still gives a non-null pointer; callers such as memberText must check
// is_null themselves.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString memberText(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // Absent and null both give empty text; otherwise 443 gives "443" and {"a":1} gives its compact
  // JSON.
  return value == nullptr || value->is_null() ? QString() : textOrJson(*value);
}

std::optional<std::int64_t> memberInteger(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value == nullptr ? std::nullopt : intOf(*value);
}

// The result is either a reference into `object` or the shared static null, never a temporary.
const Json& field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullValue();
  const auto it = object.find(key);
  return it == object.end() ? nullValue() : *it;
}

// A text of only blanks trims to empty and gives nothing; "  eu-1 " gives "eu-1", and an object
// gives nothing because its scalarText is empty.
std::optional<QString> stringOf(const Json& value) {
  if (value.is_null()) return std::nullopt;
  QString text = scalarText(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<std::int64_t> intOf(const Json& value) {
  // Parsed non-negative integers are stored unsigned, so this is the usual branch; a value such as
  // 18446744073709551615 exceeds the int64 range and gives nothing rather than wrapping.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  // Negative integers are stored signed and read as they are.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // A real's text form always holds "." or an exponent, and booleans read "true"/"false", so
  // only texts can parse here.
  if (!value.is_string()) return std::nullopt;
  // Only a string reaches here; its text goes to the literal parser unchanged.
  return parseIntegerLiteral(scalarText(value));
}

// Numbers go through scalarText, so 1 and 0 read as true and false, while 1.0 becomes "1.0" and
// gives nothing; " TRUE " reads true.
std::optional<bool> boolOf(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  const QString text = scalarText(value).trimmed().toLower();
  if (text == u"true" || text == u"1") return true;
  if (text == u"false" || text == u"0") return false;
  return std::nullopt;
}

std::optional<QString> readString(const Json& object, std::string_view key) {
  return stringOf(field(object, key));
}

std::optional<std::int64_t> readInt(const Json& object, std::string_view key) {
  return intOf(field(object, key));
}

std::optional<bool> readBool(const Json& object, std::string_view key) {
  return boolOf(field(object, key));
}

// An absent or blank member stops before any date parsing is tried.
std::optional<QDateTime> readDateTime(const Json& object, std::string_view key) {
  const auto text = readString(object, key);
  if (!text) return std::nullopt;
  return parseIsoTime(*text);
}

}  // namespace common
