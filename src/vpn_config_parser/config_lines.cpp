// Line conventions shared by the WireGuard and OpenVPN scans.
#include "vpn_config_parser/config_lines.h"

#include <QStringList>

namespace vpn_config_parser {

namespace {

// Only ASCII letters, digits, "_" and "-"; any other character, a non-ASCII letter included, makes
// the line no tag.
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
  // At least one name character is needed: "<>" (2 < 3) and "</>" (3 < 4) are no tags. For "<ca>",
  // the name is sliced(1, 2), "ca".
  if (line.size() < open + 2 || line.front() != u'<' || line.back() != u'>') return std::nullopt;
  if (closing && line[1] != u'/') return std::nullopt;
  const QStringView name = line.sliced(open, line.size() - open - 1);
  for (const QChar c : name) {
    if (!isTagNameChar(c)) return std::nullopt;
  }
  return name;
}

std::optional<OpenVpnRemote> firstOpenVpnRemote(QStringView text) {
  constexpr int kDefaultPort = 1194;
  std::optional<OpenVpnRemote> remote;
  // Tags and block lines are ignored, so a "remote" inside a block never counts.
  forEachOpenVpnLine(
      text, [](QStringView) {}, [](QStringView) {},
      [&](QStringView name, QStringView rest) {
        // A remote whose port is unusable leaves `remote` empty, so a later "remote" line can
        // still be taken.
        if (remote || name.compare(u"remote", Qt::CaseInsensitive) != 0) return;
        const QStringList words = rest.toString().simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        bool ok = true;
        // A non-numeric port sets ok false and skips that line.
        const int port = words.size() > 1 ? words[1].toInt(&ok) : kDefaultPort;
        if (ok && port > 0 && port <= 65535) remote = OpenVpnRemote{words[0], port};
      });
  return remote;
}

}  // namespace vpn_config_parser
