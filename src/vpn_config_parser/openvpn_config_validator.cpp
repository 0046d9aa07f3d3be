// OpenVPN client recognition and validation: directives, inline blocks and the required pieces.
#include "vpn_config_parser/openvpn_config_validator.h"

#include <optional>

#include "common/errors.h"
#include "vpn_config_parser/config_lines.h"

namespace {

bool isTagNameChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'_' || u == u'-';
}

// The name of a whole-line tag ("<ca>", or "</ca>" when closing), or nothing.
std::optional<QStringView> tagName(QStringView line, bool closing) {
  const qsizetype open = closing ? 2 : 1;
  if (line.size() < open + 2 || line.front() != u'<' || line.back() != u'>') return std::nullopt;
  if (closing && line[1] != u'/') return std::nullopt;
  const QStringView name = line.sliced(open, line.size() - open - 1);
  for (const QChar c : name) {
    if (!isTagNameChar(c)) return std::nullopt;
  }
  return name;
}

// Calls onBlock(name) for every opening tag and onDirective(name, rest) for every directive
// line outside a block; lines inside a block are not looked at.
template <typename OnBlock, typename OnDirective>
void scan(QStringView text, OnBlock&& onBlock, OnDirective&& onDirective) {
  bool inBlock = false;
  vpn_config_parser::forEachConfigLine(text, [&](QStringView line) {
    if (const auto name = tagName(line, false)) {
      onBlock(*name);
      inBlock = true;
    } else if (tagName(line, true)) {
      inBlock = false;  // whatever its name
    } else if (!inBlock) {
      qsizetype end = 0;
      while (end < line.size() && !line[end].isSpace()) ++end;
      onDirective(line.first(end), line.sliced(end));
    }
  });
}

// True when the name, lower-cased, is the given lower-case ASCII word. Lower-casing keeps the
// length of anything that can become ASCII, so other lengths are ruled out without a copy.
bool isName(QStringView name, QStringView word) {
  return name.size() == word.size() && name.toString().toLower() == word;
}

// The words of a directive's value joined by single spaces.
QString joinWords(QStringView rest) {
  QString out;
  out.reserve(rest.size());
  for (const QChar c : rest.trimmed()) {
    if (!c.isSpace()) {
      out.append(c);
    } else if (!out.endsWith(u' ')) {
      out.append(u' ');
    }
  }
  return out;
}

}  // namespace

std::optional<QString> OpenVpnConfigValidation::firstValue(const QString& name) const {
  const auto it = directives_.constFind(name.toLower());
  if (it == directives_.constEnd() || it->isEmpty()) return std::nullopt;
  return it->first();
}

bool OpenVpnConfigValidator::isOpenVpnConfig(const QString& text) const {
  // Every text that is not a share link passes through here, JSON documents included, so this
  // looks only for the three names instead of collecting every directive.
  bool found = false;
  scan(
      text, [&](QStringView name) { found = found || isName(name, u"ca"); },
      [&](QStringView name, QStringView) {
        found = found || isName(name, u"client") || isName(name, u"remote");
      });
  return found;
}

OpenVpnConfigValidation OpenVpnConfigValidator::validate(const QString& text) const {
  const OpenVpnConfigValidation config = parse(text);
  const auto& directives = config.directives();
  const auto& blocks = config.inlineBlocks();
  const auto has = [&](const char* name) {
    const QString key = QString::fromLatin1(name);
    return directives.contains(key) || blocks.contains(key);
  };
  if (!directives.contains(QStringLiteral("client"))) {
    throw FormatError(QStringLiteral("OpenVPN config is missing client."));
  }
  if (!config.firstValue(QStringLiteral("dev")).value_or(QString()).toLower().startsWith(u"tun")) {
    throw FormatError(QStringLiteral("OpenVPN config must use dev tun."));
  }
  if (!directives.contains(QStringLiteral("remote"))) {
    throw FormatError(QStringLiteral("OpenVPN config is missing remote."));
  }
  if (!directives.contains(QStringLiteral("proto"))) {
    throw FormatError(QStringLiteral("OpenVPN config is missing proto."));
  }
  if (!has("ca") && !directives.contains(QStringLiteral("capath"))) {
    throw FormatError(QStringLiteral(
        "OpenVPN config is missing CA material: add ca, capath, or an inline <ca> block."));
  }
  if (!(has("cert") && has("key")) && !has("pkcs12") && !has("auth-user-pass")) {
    throw FormatError(QStringLiteral(
        "OpenVPN config is missing authentication material: add cert/key, pkcs12, or "
        "auth-user-pass."));
  }
  return config;
}

OpenVpnConfigValidation OpenVpnConfigValidator::parse(const QString& text) {
  QHash<QString, QStringList> directives;
  QSet<QString> blocks;
  scan(
      text, [&](QStringView name) { blocks.insert(name.toString().toLower()); },
      [&](QStringView name, QStringView rest) {
        directives[name.toString().toLower()].append(joinWords(rest));
      });
  return OpenVpnConfigValidation(std::move(directives), std::move(blocks));
}
