// The integer and real literal readers, checked by hand so that nothing outside the literal
// grammar (or outside 64 bits) slips through.
#include "common/text.h"

#include <limits>

namespace common {

std::optional<std::int64_t> parseIntegerLiteral(QStringView text) {
  const QStringView t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
    negative = t[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return std::nullopt;
  // Accumulate as a negative magnitude so that the smallest 64-bit value is representable.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    if (value < (kMin + digit) / base) return std::nullopt;
    value = value * base - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

TextPrefix simplifiedPrefix(QStringView text, qsizetype limit) {
  TextPrefix out;
  bool space = false;  // a run of white space after kept text, written once text follows
  for (const QChar c : text) {
    if (c.isSpace()) {
      space = !out.text.isEmpty();
      continue;
    }
    // More text follows what is kept: the space before it, and it.
    if (out.text.size() >= limit) {
      out.cut = true;
      return out;
    }
    if (space) {
      out.text += u' ';
      space = false;
      if (out.text.size() >= limit) {
        out.cut = true;
        return out;
      }
    }
    out.text += c;
  }
  return out;
}

}  // namespace common
