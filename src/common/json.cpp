// Reading and writing JSON text; parser failures and over-deep nesting become FormatError.
#include "common/json.h"

#include "common/errors.h"

namespace common {

Json::parser_callback_t jsonDepthGuard() {
  return [](int depth, Json::parse_event_t, Json&) {
    if (depth >= kMaxJsonDepth) {  // the outermost value is at depth 0
      throw FormatError(QStringLiteral("JSON is nested deeper than %1 levels.").arg(kMaxJsonDepth));
    }
    return true;
  };
}

Json parseJson(const QByteArray& text) {
  try {
    return Json::parse(text.constBegin(), text.constEnd(), jsonDepthGuard());
  } catch (const Json::parse_error& e) {
    // The parser's text ends by quoting what it last read, which may be part of a token or a
    // key; the position before it says enough.
    QString text = QString::fromUtf8(e.what());
    if (const auto cut = text.indexOf(QStringLiteral("; last read:")); cut >= 0) text.truncate(cut);
    throw FormatError(text);
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds ("1E400"): as unreadable as any other syntax error.
    throw FormatError(QStringLiteral("JSON holds a number too large to read."));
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
