// The line conventions the WireGuard and OpenVPN scans share (split at line feeds, trim, skip
// blank lines and comment lines) and the OpenVPN scan's reading of tags and directives. The
// validators and the engine read configuration texts through these alone, so what one takes for
// a setting, the other does too.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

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

// The name of a whole-line OpenVPN tag ("<ca>", or "</ca>" when closing), or nothing.
std::optional<QStringView> openVpnTagName(QStringView line, bool closing);

// The OpenVPN scan: onBlock(name) at every opening tag, onBlockLine(line) for every line inside
// a block up to the next closing tag (whatever its name), and onDirective(name, rest) for every
// other line, split at its first white space. Names are as written.
template <typename OnBlock, typename OnBlockLine, typename OnDirective>
void forEachOpenVpnLine(QStringView text, OnBlock&& onBlock, OnBlockLine&& onBlockLine,
                        OnDirective&& onDirective) {
  bool inBlock = false;
  forEachConfigLine(text, [&](QStringView line) {
    if (const auto name = openVpnTagName(line, false)) {
      onBlock(*name);
      inBlock = true;
    } else if (openVpnTagName(line, true)) {
      inBlock = false;
    } else if (inBlock) {
      onBlockLine(line);
    } else {
      qsizetype end = 0;
      while (end < line.size() && !line[end].isSpace()) ++end;
      onDirective(line.first(end), line.sliced(end));
    }
  });
}

// The server an OpenVPN text names: the first "remote" directive (any case) with a host and a
// usable port, 1194 when it gives none. The engine dials it and the latency probe pings it.
struct OpenVpnRemote {
  QString host;
  int port;
};
std::optional<OpenVpnRemote> firstOpenVpnRemote(QStringView text);

}  // namespace vpn_config_parser
