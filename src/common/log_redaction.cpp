// The one place that decides what of outside data a log line may show.
#include "common/log_redaction.h"

#include <QRegularExpression>
#include <algorithm>

#include "common/errors.h"
#include "common/json.h"

namespace common {

namespace {

// Whole names, or names ending in "_" + one of these.
constexpr QStringView kSecretWords[] = {u"pass", u"psk", u"uuid", u"auth"};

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

bool jsonTextCarriesSecret(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.isEmpty() || (t.front() != u'{' && t.front() != u'[')) return false;
  try {
    const Json document = parseJson(t.toString());
    return redactedJson(document) != document;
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

Json redactedJson(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) {
      out[key] =
          isSecretName(QString::fromStdString(key)) ? Json(redactedMark()) : redactedJson(member);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(redactedJson(item));
    return out;
  }
  if (value.is_string() && holdsConfiguration(value.get<QString>())) return redactedMark();
  return value;
}

QStringList secretValues(const Json& value) {
  QStringList out;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (member.is_string() && isSecretName(QString::fromStdString(key))) {
        out.append(member.get<QString>());
      } else {
        out.append(secretValues(member));
      }
    }
  } else if (value.is_array()) {
    for (const Json& item : value) out.append(secretValues(item));
  }
  return out;
}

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

namespace common {

namespace {

constexpr auto kIgnoreCase = QRegularExpression::CaseInsensitiveOption;

// PCRE2 checks the whole subject for valid UTF-16 at each search that is not the next of a
// global match; the scans below search anew once per block or member they pass, so redactedText
// makes its text valid once and these searches skip the check (else they take quadratic time).
constexpr auto kAlreadyChecked = QRegularExpression::DontCheckSubjectStringMatchOption;

QString withMark(QStringView lead) {
  QString out = lead.toString();
  out += kRedactedMark;
  return out;
}

// Every match of `pattern` from left to right, each replaced by what `replace` gives for it.
template <typename Replace>
QString replacedMatches(const QString& text, const QRegularExpression& pattern, Replace replace) {
  QString out;
  qsizetype from = 0;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).sliced(from, m.capturedStart() - from);
    out += replace(m);
    from = m.capturedEnd();
  }
  if (from == 0) return text;
  out += QStringView(text).sliced(from);
  return out;
}

// Inline key material keeps its tags; the material goes, to the closing tag or, in a cut-off
// text, to the end.
QString withKeyBlocksRedacted(const QString& text) {
  static const QRegularExpression open(
      QStringLiteral(R"(<(key|tls-auth|tls-crypt|tls-crypt-v2|secret|pkcs12)>)"
                     R"(|-----BEGIN ([A-Z ]*PRIVATE KEY|OpenVPN Static key V1)-----)"),
      kIgnoreCase);
  QString out;
  qsizetype from = 0;
  for (;;) {
    const auto m = open.match(text, from, QRegularExpression::NormalMatch, kAlreadyChecked);
    if (!m.hasMatch()) break;
    const QString close = !m.capturedView(1).isEmpty()
                              ? QStringLiteral("</") + m.captured(1) + u'>'
                              : QStringLiteral("-----END ") + m.captured(2) + QStringLiteral("-----");
    const qsizetype end = text.indexOf(close, m.capturedEnd(), Qt::CaseInsensitive);
    out += QStringView(text).sliced(from, m.capturedEnd() - from);
    out += kRedactedMark;
    if (end < 0) return out;  // nothing after it can be told from key material
    from = end;
  }
  if (from == 0) return text;
  out += QStringView(text).sliced(from);
  return out;
}

// Where the content of a JSON string that starts at `from` ends: at its closing quote, or at
// the end of the line or text when it has none. `escaped` reads JSON written inside another
// JSON string, where each character of the inner text may come escaped (\" and \\).
qsizetype stringContentEnd(QStringView t, qsizetype from, bool escaped) {
  bool innerEscape = false;
  qsizetype i = from;
  while (i < t.size()) {
    QChar c = t[i];
    qsizetype width = 1;
    if (c == u'\n' || c == u'\r') return i;
    if (escaped && c == u'"') return i;  // the outer string ends here
    if (escaped && c == u'\\' && i + 1 < t.size()) {
      c = t[i + 1];
      width = 2;
    }
    if (innerEscape) {
      innerEscape = false;
    } else if (c == u'\\') {
      innerEscape = true;
    } else if (c == u'"') {
      return i;
    }
    i += width;
  }
  return i;
}

// The values of secret-named JSON members: a text to its closing quote, a number or word
// whole; a nested object or list is left to its own members.
QString withSecretJsonMembersRedacted(const QString& text) {
  static const QRegularExpression member(
      QStringLiteral(R"((\\?+")([A-Za-z0-9_.-]{1,100}+)\1\s*+:\s*+)"));
  static const QRegularExpression scalar(QStringLiteral(R"([A-Za-z0-9_.+-]++)"));
  QString out;
  qsizetype from = 0;
  qsizetype at = 0;
  for (;;) {
    const auto m = member.match(text, at, QRegularExpression::NormalMatch, kAlreadyChecked);
    if (!m.hasMatch()) break;
    at = m.capturedEnd();
    if (!isSecretName(m.capturedView(2))) continue;
    const QString quote = m.captured(1);
    qsizetype valueEnd = at;
    if (QStringView(text).sliced(at).startsWith(quote)) {
      at += quote.size();
      valueEnd = stringContentEnd(text, at, quote.size() > 1);
    } else if (const auto word =
                   scalar.match(text, at, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption | kAlreadyChecked);
               word.hasMatch()) {
      valueEnd = word.capturedEnd();
    }
    if (valueEnd == at) continue;
    out += QStringView(text).sliced(from, at - from);
    out += kRedactedMark;
    from = at = valueEnd;
  }
  if (from == 0) return text;
  out += QStringView(text).sliced(from);
  return out;
}

}  // namespace

QString redactedText(const QString& text) {
  // Where a word starts, also right after a line break or tab escaped inside a JSON string: a
  // configuration or a list of links held as one is a line of text, its lines joined by "\n".
  static const QString wordStart = QStringLiteral(R"((?:\b|(?<=\\[nrt])))");
  static const QRegularExpression shareLink(
      wordStart +
          QStringLiteral(R"((vless|vmess|trojan|ssr|ss|hy2|hysteria2?|tuic|wireguard|wg|socks5?|)"
                         R"(anytls)://[^\s"'<>]*+)"),
      kIgnoreCase);
  static const QRegularExpression wireGuardKey(
      wordStart + QStringLiteral(R"(((?:pre_?shared_?key|private_?key)[^\S\r\n]*+=[^\S\r\n]*+))"
                                 R"([A-Za-z0-9+/=._-]++)"),
      kIgnoreCase);
  // Any scheme (Basic, Digest, Bearer): the credential after it goes. Headers held in a JSON
  // string end at an escaped line break, so neither value runs on into the next header.
  static const QRegularExpression authorization(
      wordStart + QStringLiteral(R"((Authorization[^\S\r\n]*+[:=][^\S\r\n]*+)"
                                 R"((?:[A-Za-z][A-Za-z0-9-]*+[^\S\r\n]++)?+)[^\s,;"}\\]++)"),
      kIgnoreCase);
  static const QRegularExpression cookie(
      wordStart + QStringLiteral(R"(((?:Set-)?Cookie[^\S\r\n]*+:[^\S\r\n]*+))"
                                 R"((?:[^\r\n\\]|\\(?![nrt]))++)"),
      kIgnoreCase);
  static const QRegularExpression urlEncoded(
      QStringLiteral(R"((?:(?<![A-Za-z0-9_])|(?<=%[0-9A-Fa-f]{2})))"
                     R"(([A-Za-z][A-Za-z0-9_.-]{0,100}+%3D))"
                     R"((?:(?!%26)[^&\s"'<>])++)"),
      kIgnoreCase);
  const auto keepLead = [](const QRegularExpressionMatch& m) { return withMark(m.capturedView(1)); };

  // A lone surrogate becomes a replacement character: the searches below rely on valid text.
  QString out = QStringView(text).isValidUtf16() ? text : QString::fromUtf8(text.toUtf8());
  out = withKeyBlocksRedacted(out);
  out = replacedMatches(out, shareLink, [](const QRegularExpressionMatch& m) {
    return m.captured(1) + QStringLiteral("://") + redactedMark();
  });
  out = withUrlsRedacted(out);
  out = replacedMatches(out, wireGuardKey, keepLead);
  out = replacedMatches(out, authorization, keepLead);
  out = replacedMatches(out, cookie, keepLead);
  out = withSecretJsonMembersRedacted(out);
  return replacedMatches(out, urlEncoded, [](const QRegularExpressionMatch& m) {
    const QStringView lead = m.capturedView(1);
    return isSecretName(lead.chopped(3)) ? withMark(lead) : m.captured();
  });
}

}  // namespace common
