// Line conventions shared by the WireGuard and OpenVPN scans.
#include "vpn_config_parser/config_lines.h"

namespace vpn_config_parser {

namespace {

bool isTagNameChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'_' || u == u'-';
}

}  // namespace

bool isSkippedConfigLine(QStringView trimmedLine) {
  return trimmedLine.isEmpty() || trimmedLine.front() == u'#' || trimmedLine.front() == u';';
}

std::optional<QStringView> openVpnTagName(QStringView line, bool closing) {
  const qsizetype open = closing ? 2 : 1;
  if (line.size() < open + 2 || line.front() != u'<' || line.back() != u'>') return std::nullopt;
  if (closing && line[1] != u'/') return std::nullopt;
  const QStringView name = line.sliced(open, line.size() - open - 1);
  for (const QChar c : name) {
    if (!isTagNameChar(c)) return std::nullopt;
  }
  return name;
}

}  // namespace vpn_config_parser
