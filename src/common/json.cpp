// Reading and writing JSON text; parser failures and over-deep nesting become FormatError.
#include "common/json.h"

#include "common/errors.h"

namespace common {

namespace {

// nlohmann's own value builder with a depth check at every value and key, where a parser
// callback would see them. A callback is not used because with one the parser scans the whole
// parent container at every closed object, which makes a long list of objects quadratic.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  DepthLimitedBuilder(Json& root, int maxDepth) : Base(root, true), maxDepth_(maxDepth) {}

  bool null() { return admit() && Base::null(); }
  bool boolean(bool value) { return admit() && Base::boolean(value); }
  bool number_integer(number_integer_t value) { return admit() && Base::number_integer(value); }
  bool number_unsigned(number_unsigned_t value) {
    return admit() && Base::number_unsigned(value);
  }
  bool number_float(number_float_t value, const string_t& text) {
    return admit() && Base::number_float(value, text);
  }
  bool string(string_t& value) { return admit() && Base::string(value); }
  bool binary(binary_t& value) { return admit() && Base::binary(value); }
  bool key(string_t& value) { return admit() && Base::key(value); }
  bool start_object(std::size_t size) {
    if (!admit()) return false;
    ++depth_;
    return Base::start_object(size);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) {
    if (!admit()) return false;
    ++depth_;
    return Base::start_array(size);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  // The outermost value is at depth 0; a value or key inside `maxDepth_` containers is refused.
  bool admit() const {
    if (depth_ >= maxDepth_) {
      throw FormatError(QStringLiteral("JSON is nested deeper than %1 levels.").arg(maxDepth_));
    }
    return true;
  }

  int maxDepth_;
  int depth_ = 0;
};

}  // namespace

Json parseJsonWithDepthLimit(QByteArrayView text, int maxDepth) {
  // The parser takes a NUL byte for the end of the text and would accept what stands before
  // it, so the rest would pass unread. JSON has no place for a raw NUL (inside a text it must
  // be escaped), so one anywhere is a syntax error.
  if (const qsizetype nul = text.indexOf('\0'); nul >= 0) {
    throw Json::parse_error::create(101, static_cast<std::size_t>(nul) + 1,
                                    "syntax error while parsing value - raw character U+0000 "
                                    "(NUL) is not allowed",
                                    nullptr);
  }
  Json root;
  DepthLimitedBuilder builder(root, maxDepth);
  Json::sax_parse(text.begin(), text.end(), &builder);
  return root;
}

Json parseJson(const QByteArray& text) {
  try {
    return parseJsonWithDepthLimit(text);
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
