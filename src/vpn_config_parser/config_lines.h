// The line conventions the WireGuard and OpenVPN scans share: split at line feeds, trim, and
// skip blank lines and comment lines.
#pragma once

#include <QStringView>

namespace vpn_config_parser {

// True for the lines both scans skip: empty ones and those starting with "#" or ";".
bool isSkippedConfigLine(QStringView trimmedLine);

// Calls fn with every trimmed line that is not skipped. A carriage return before a line feed is
// white space at the end of the line, so CRLF texts read like LF texts.
template <typename Fn>
void forEachConfigLine(QStringView text, Fn&& fn) {
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    const QStringView line = text.sliced(start, end - start).trimmed();
    if (!isSkippedConfigLine(line)) fn(line);
    start = end + 1;
  }
}

}  // namespace vpn_config_parser
