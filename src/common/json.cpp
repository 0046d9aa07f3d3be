#include "common/json.h"

#include "common/errors.h"

namespace common {

Json parseJson(const QByteArray& text) {
  try {
    return Json::parse(text.constBegin(), text.constEnd());
  } catch (const Json::parse_error& e) {
    throw FormatError(QString::fromUtf8(e.what()));
  }
}

Json parseJson(const QString& text) { return parseJson(text.toUtf8()); }

QString jsonText(const Json& value) {
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonPrettyText(const Json& value) {
  return QString::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::optional<QString> jsonString(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<QString>();
}

Json jsonStringList(const QStringList& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

}  // namespace common
