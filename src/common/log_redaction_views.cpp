// Unescaped views of a text for the free-text redaction.
#include "common/log_redaction_views.h"

#include <QStringView>
#include <algorithm>
#include <optional>

namespace common::redaction {

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

namespace {

int hexNumber(QStringView digits) {
  int value = 0;
  for (const QChar c : digits) {
    const int d = hexValue(c);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// A view made from `in`, one layer of escapes undone.
View derivedView(const View& in) {
  View out;
  out.depth = in.depth + 1;
  out.text.reserve(in.text.size());
  out.at.reserve(in.text.size() + 1);
  return out;
}

// One character of the view, read from `from` on in the view it is made from.
void append(View& out, const View& in, qsizetype from, QChar c) {
  out.text += c;
  out.at.push_back(in.startOf(from));
}

View& finished(View& out, const View& in) {
  out.at.push_back(in.startOf(in.text.size()));
  return out;
}

// A surrogate written alone would make the view invalid UTF-16, which the searches rely on.
QChar validChar(int code) {
  return (code >= 0xD800 && code <= 0xDFFF) ? QChar(QChar::ReplacementCharacter) : QChar(code);
}

// What an escape at a position of a text stands for: a character written as `width` of them;
// width 0 where no escape starts.
struct Escape {
  QChar c;
  qsizetype width = 0;
};

// The view with the escapes that `escapeAt` reads (each starting with `lead`) undone; none when
// it has none.
template <typename EscapeAt>
std::optional<View> decoded(const View& in, QChar lead, EscapeAt escapeAt) {
  const QString& t = in.text;
  if (!t.contains(lead)) return std::nullopt;
  View out = derivedView(in);
  bool changed = false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const Escape e = t[i] == lead ? escapeAt(QStringView(t), i) : Escape{};
    if (e.width == 0) {
      append(out, in, i, t[i]);
      continue;
    }
    append(out, in, i, e.c);
    changed = true;
    i += e.width - 1;
  }
  if (!changed) return std::nullopt;
  return std::move(finished(out, in));
}

// A JSON (or Python) string escape.
Escape jsonEscapeAt(QStringView t, qsizetype i) {
  if (i + 1 == t.size()) return {};
  const QChar e = t[i + 1];
  switch (e.unicode()) {
    case u'"':
    case u'/':
    case u'\'':
      return {e, 2};
    // A backslash that ends a string ("ab\\") must not escape the quote that closes it.
    case u'\\':
      return {i + 2 < t.size() && (t[i + 2] == u'"' || t[i + 2] == u'\'')
                  ? QChar(QChar::ReplacementCharacter)
                  : e,
              2};
    case u'n':
      return {u'\n', 2};
    case u'r':
      return {u'\r', 2};
    case u't':
      return {u'\t', 2};
    case u'b':
      return {u'\b', 2};
    case u'f':
      return {u'\f', 2};
    case u'u': {
      const int code = i + 6 <= t.size() ? hexNumber(t.sliced(i + 2, 4)) : -1;
      if (code < 0) return {};
      return {validChar(code), 6};
    }
    default:
      return {};
  }
}

// A percent escape; a byte past ASCII is no character of its own and reads as the replacement
// character.
Escape percentEscapeAt(QStringView t, qsizetype i) {
  const int code = i + 3 <= t.size() ? hexNumber(t.sliced(i + 1, 2)) : -1;
  if (code < 0) return {};
  return {code < 0x80 ? QChar(code) : QChar(QChar::ReplacementCharacter), 3};
}

// An HTML character reference (an error page quoting JSON writes its quotes "&quot;").
Escape referenceAt(QStringView t, qsizetype i) {
  static const struct {
    QStringView name;
    QChar c;
  } kNamed[] = {{u"quot;", u'"'}, {u"apos;", u'\''}, {u"amp;", u'&'},    {u"lt;", u'<'},
                {u"gt;", u'>'},   {u"sol;", u'/'},   {u"colon;", u':'}, {u"equals;", u'='}};
  const QStringView rest = t.sliced(i + 1, std::min<qsizetype>(10, t.size() - i - 1));
  if (!rest.startsWith(u'#')) {
    for (const auto& entity : kNamed) {
      if (rest.startsWith(entity.name)) return {entity.c, entity.name.size() + 1};
    }
    return {};
  }
  const bool hex = rest.size() > 1 && (rest[1] == u'x' || rest[1] == u'X');
  const qsizetype digits = hex ? 2 : 1;
  const qsizetype semi = rest.indexOf(u';');
  if (semi <= digits) return {};
  bool ok = false;
  const uint code = rest.sliced(digits, semi - digits).toUInt(&ok, hex ? 16 : 10);
  if (!ok || code == 0 || code >= 0x10000) return {};
  return {validChar(int(code)), semi + 2};
}

std::optional<View> jsonUnescaped(const View& in) { return decoded(in, u'\\', jsonEscapeAt); }
std::optional<View> percentDecoded(const View& in) { return decoded(in, u'%', percentEscapeAt); }
std::optional<View> referencesDecoded(const View& in) { return decoded(in, u'&', referenceAt); }

}  // namespace

// The text and its views, a layer of escapes undone at a time: JSON inside a JSON string inside
// a form field is three layers. The number of views is bounded, so the work stays linear; a
// view that is another's text again is not kept (undoing JSON escapes, then percent escapes,
// mostly gives what the other order gives).
std::vector<View> viewsOf(const QString& text) {
  constexpr int kMaxDepth = 3;
  constexpr std::size_t kMaxViews = 8;
  std::vector<View> views;
  views.push_back(View{text, {}, 0});
  for (std::size_t i = 0; i < views.size(); ++i) {
    for (auto decode : {jsonUnescaped, percentDecoded, referencesDecoded}) {
      auto view = decode(views[i]);
      if (!view) continue;
      const bool known = std::any_of(views.begin(), views.end(),
                                     [&](const View& v) { return v.text == view->text; });
      if (known) continue;
      if (views[i].depth == kMaxDepth || views.size() == kMaxViews) {
        views[i].unread = true;
      } else {
        views.push_back(std::move(*view));
      }
    }
  }
  return views;
}

}  // namespace common::redaction
