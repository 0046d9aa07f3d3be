// Json with QString glue: `Json j = text;` and `j.get<QString>()` work in both directions.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/json_fwd.h"

namespace nlohmann {
template <>
struct adl_serializer<QString> {
  static void to_json(ordered_json& j, const QString& s) { j = s.toStdString(); }
  static void from_json(const ordered_json& j, QString& s) {
    s = QString::fromStdString(j.get_ref<const std::string&>());
  }
};
}  // namespace nlohmann

namespace common {

// Deeper documents are refused when read: copying and writing JSON recurse once per level, so an
// outside document nested without bound could exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;

// The one depth-limited read of JSON text, for readers that word syntax errors themselves: a
// value or key inside `maxDepth` containers raises FormatError; syntax errors (a raw NUL byte
// anywhere among them) raise the parser's own Json::parse_error, and numbers beyond a double
// Json::out_of_range. Costs linear
// time (a parser callback would not: never pass one).
Json parseJsonWithDepthLimit(QByteArrayView text, int maxDepth = kMaxJsonDepth);

// Parses JSON text; a syntax error becomes FormatError with the parser's own wording (without
// its quote of the text it stopped in), and so does nesting deeper than kMaxJsonDepth.
Json parseJson(const QByteArray& text);
Json parseJson(const QString& text);

// The compact text form ("{"a":1}") and the two-space indented form.
QString jsonText(const Json& value);
QString jsonPrettyText(const Json& value);

// The text of a JSON string value, or nothing for any other kind of value.
std::optional<QString> jsonString(const Json& value);

// A list of texts as a JSON array.
Json jsonStringList(const QStringList& list);

}  // namespace common
