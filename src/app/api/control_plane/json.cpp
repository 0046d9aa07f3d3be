// Lenient readers of backend JSON: every shape mismatch reads as absent or empty.
#include "app/api/control_plane/json.h"

#include <limits>

#include "common/text.h"
#include "common/time_text.h"

namespace control_plane {

namespace {

const Json& nullValue() {
  static const Json kNull;
  return kNull;
}

const Json& emptyObject() {
  static const Json kEmpty = Json::object();
  return kEmpty;
}

}  // namespace

QString textForm(const Json& value) {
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

const Json& field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullValue();
  const auto it = object.find(key);
  return it == object.end() ? nullValue() : *it;
}

std::optional<QString> stringOf(const Json& value) {
  if (value.is_null()) return std::nullopt;
  QString text = textForm(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<std::int64_t> intOf(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // A real's text form always holds "." or an exponent, and booleans read "true"/"false", so
  // only texts can parse here.
  if (!value.is_string()) return std::nullopt;
  return common::parseIntegerLiteral(textForm(value));
}

std::optional<bool> boolOf(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  const QString text = textForm(value).trimmed().toLower();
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

std::optional<QDateTime> readDateTime(const Json& object, std::string_view key) {
  const auto text = readString(object, key);
  if (!text) return std::nullopt;
  return common::parseIsoTime(*text);
}

Json asMap(const Json& value) { return value.is_object() ? value : Json::object(); }

const Json& asMapRef(const Json& value) { return value.is_object() ? value : emptyObject(); }

std::optional<Json> nullableMap(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  return value;
}

const Json& dataMap(const Json& object) {
  const Json& data = field(object, "data");
  return data.is_object() ? data : object;
}

Json dataMap(Json&& object) {
  if (object.is_object()) {
    const auto it = object.find("data");
    if (it != object.end() && it->is_object()) return std::move(*it);
  }
  return std::move(object);
}

JsonObjectRefs asMapListView(const Json& value) {
  JsonObjectRefs out;
  const Json* list = &value;
  if (value.is_object()) list = &field(value, "data");
  if (!list->is_array()) return out;
  out.reserve(list->size());
  for (const Json& item : *list) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::vector<Json> asMapList(const Json& value) {
  std::vector<Json> out;
  const JsonObjectRefs refs = asMapListView(value);
  out.reserve(refs.size());
  for (const Json* item : refs) out.push_back(*item);
  return out;
}

}  // namespace control_plane
