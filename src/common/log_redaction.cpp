// The one place that decides what of outside data a log line may show.
#include "common/log_redaction.h"

#include <QRegularExpression>
#include <algorithm>

#include "common/errors.h"
#include "common/json.h"

namespace common {

namespace {

// Whole names, or names ending in "_" + one of these.
constexpr QStringView kSecretWords[] = {u"pass", u"passwd", u"psk", u"uuid", u"auth", u"auth_str"};

// Anywhere in a name.
constexpr QStringView kSecretParts[] = {
    u"token",      u"credential", u"secret",     u"password", u"passphrase", u"private_key",
    u"privatekey", u"preshared",  u"pre_shared", u"api_key",  u"apikey",     u"authorization",
};

const QRegularExpression& configurationPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(
          // WireGuard keys, as wg-quick and its relatives write them.
          R"(^\s*(private_?key|pre_?shared_?key)\s*=)"
          // OpenVPN credentials and inline key material.
          R"(|^\s*auth-user-pass\b|<(auth-user-pass|key|tls-auth|tls-crypt|tls-crypt-v2|secret|pkcs12)>)"
          R"(|-----BEGIN [A-Z ]*PRIVATE KEY-----|-----BEGIN OpenVPN Static key)"
          // Share links carry their credential in the link itself.
          R"(|\b(vless|vmess|trojan|ss|ssr|hy2|hysteria2?|tuic|wireguard|wg|socks5?|anytls)://)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  return pattern;
}

// The structured redaction; `freeText` also redacts the texts that hold no configuration.
Json redactedJson(const Json& value, bool ofUsers, bool freeText);

// A JSON text with a secret-named member or a configuration in it; a URL's query or the like in
// one of its texts makes no configuration of it.
bool jsonTextCarriesSecret(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.isEmpty() || (t.front() != u'{' && t.front() != u'[')) return false;
  try {
    const Json document = parseJson(t.toString());
    return redactedJson(document, false, false) != document;
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace

QString redactedMark() { return kRedactedMark.toString(); }

bool isSecretName(QStringView name) {
  const QString n = name.toString().toLower().replace(u'-', u'_');
  for (const QStringView part : kSecretParts) {
    if (n.contains(part)) return true;
  }
  for (const QStringView word : kSecretWords) {
    if (n == word || n.endsWith(u'_' + word.toString())) return true;
  }
  return false;
}

bool holdsConfiguration(QStringView text) {
  return configurationPattern().match(text).hasMatch() || jsonTextCarriesSecret(text);
}

namespace {

// A member under a secret name; or the id of one of the users of a VLESS or VMess server (an
// Xray document's "users"), which is the user's credential.
bool isSecretMember(const std::string& key, bool ofUsers) {
  return isSecretName(QString::fromStdString(key)) || (ofUsers && key == "id");
}

// The payload of a VMess link names its server "add"; its "id" is the user's credential.
bool isVmessPayload(const Json& object) {
  return object.contains("add") && object.contains("id");
}

Json redactedJson(const Json& value, bool ofUsers, bool freeText) {
  if (value.is_object()) {
    Json out = Json::object();
    const bool ids = ofUsers || isVmessPayload(value);
    for (const auto& [key, member] : value.items()) {
      out[key] = isSecretMember(key, ids) ? Json(redactedMark())
                                              : redactedJson(member, key == "users", freeText);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(redactedJson(item, ofUsers, freeText));
    return out;
  }
  if (value.is_string()) {
    const QString text = value.get<QString>();
    if (holdsConfiguration(text)) return redactedMark();
    // A message may quote a URL with its password, a header or a secret-named setting.
    if (freeText) {
      if (QString shown = redactedText(text); shown != text) return shown;
    }
  }
  return value;
}

QStringList secretValues(const Json& value, bool ofUsers) {
  QStringList out;
  if (value.is_object()) {
    const bool ids = ofUsers || isVmessPayload(value);
    for (const auto& [key, member] : value.items()) {
      if (member.is_string() && isSecretMember(key, ids)) {
        out.append(member.get<QString>());
      } else {
        out.append(secretValues(member, key == "users"));
      }
    }
  } else if (value.is_array()) {
    for (const Json& item : value) out.append(secretValues(item, ofUsers));
  }
  return out;
}

}  // namespace

Json redactedJson(const Json& value) { return redactedJson(value, false, true); }

QStringList secretValues(const Json& value) { return secretValues(value, false); }

QString withSecretsRedacted(QString text, const QStringList& secrets) {
  QStringList ordered;
  for (const QString& s : secrets) {
    if (!s.trimmed().isEmpty()) ordered.append(s);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& secret : ordered) text.replace(secret, redactedMark());
  return text;
}

QString urlForLog(const QUrl& url) {
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::FullyEncoded);
}

QString urlForLog(const QString& pathOrUrl) {
  static const QRegularExpression absolute(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  if (absolute.match(pathOrUrl).hasMatch()) {
    const QUrl url(pathOrUrl, QUrl::TolerantMode);
    if (url.isValid()) return urlForLog(url);
    // Not readable as a URL: keep the scheme and nothing that could hold a credential.
    return pathOrUrl.left(pathOrUrl.indexOf(u':')) + QStringLiteral("://") + redactedMark();
  }
  const qsizetype cut = pathOrUrl.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  return cut < 0 ? pathOrUrl : pathOrUrl.left(cut);
}

QString withUrlsRedacted(const QString& text) {
  // The scheme starts at the first letter of its run of scheme characters; the match starts
  // only where such a run starts, so a long run is read once, not once per letter in it.
  static const QRegularExpression url(QStringLiteral(
      R"((?<![A-Za-z0-9+.-])[0-9+.-]*+([A-Za-z][A-Za-z0-9+.-]*+://[^\s"'<>]+))"));
  QString out;
  qsizetype from = 0;
  auto it = url.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).sliced(from, m.capturedStart(1) - from);
    out += urlForLog(m.captured(1));
    from = m.capturedEnd(1);
  }
  out += QStringView(text).sliced(from);
  return out;
}

}  // namespace common
