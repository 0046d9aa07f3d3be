// OpenVPN client recognition and validation: directives, inline blocks and the required pieces.
#include "vpn_config_parser/openvpn_config_validator.h"

#include <optional>
#include <utility>

#include "common/errors.h"
#include "vpn_config_parser/config_lines.h"

namespace {

// The scan without the lines inside blocks, which no check looks at.
template <typename OnBlock, typename OnDirective>
void scan(QStringView text, OnBlock&& onBlock, OnDirective&& onDirective) {
  vpn_config_parser::forEachOpenVpnLine(
      text, std::forward<OnBlock>(onBlock), [](QStringView) {},
      std::forward<OnDirective>(onDirective));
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
