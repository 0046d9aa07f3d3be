// Small text helpers shared by the parsers and the lenient readers.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace common {

// Reads an integer literal: surrounding white space, an optional sign, then decimal digits or
// "0x"/"0X" and hexadecimal digits. Anything else, and any value outside 64 bits, gives nothing.
std::optional<std::int64_t> parseIntegerLiteral(QStringView text);

// White space removed from both ends (Unicode white space, as QString::trimmed).
inline QString trimmed(const QString& text) { return text.trimmed(); }

// The start of text.simplified(), at most `limit` UTF-16 units of it, and whether the simplified
// text goes on past them. Reads only as far as it needs and copies no more than it keeps, so a
// log line or a message cut from a large answer costs what it shows.
struct TextPrefix {
  QString text;
  bool cut = false;
};
TextPrefix simplifiedPrefix(QStringView text, qsizetype limit);

}  // namespace common
