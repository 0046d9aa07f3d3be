// Every secret this client handles, written every way a log line or a report may carry it,
// through both redactions: the log writer's (common::redactedText) and the report's sanitizer.
// Configuration documents come from the parser itself, so the members it fills with a
// credential are the ones tested.
#include <gtest/gtest.h>

#include <QUrl>
#include <functional>
#include <string_view>

#include "app/api/issue_reports/issue_report_sanitizer.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/log_redaction.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

namespace {

// A secret shape: its plain text as the format writes it, and the secrets in it. A shape with a
// member name is a named value and is written as such in each encoding.
struct Shape {
  QString name;
  QString text;            // a whole text (member empty), or the value of `member`
  QStringList secrets;     // what must not survive
  QString member = {};     // the member's name, for named values
  bool listValue = false;  // `text` is a JSON list or object to write as such
};

// The pieces of a secret between its punctuation: none of them may survive, in whatever
// encoding the output still holds (escapes only ever replace punctuation).
QStringList piecesOf(const QString& secret) {
  QStringList pieces;
  QString piece;
  for (const QChar c : secret + u' ') {
    if (c.isLetterOrNumber()) {
      piece += c;
    } else {
      if (piece.size() >= 3) pieces.append(piece);
      piece.clear();
    }
  }
  return pieces;
}

QString base64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

QString python(const QString& text) {
  QString out = text;
  out.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
  out.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
  return u'\'' + out + u'\'';
}

QString slashesEscaped(QString json) { return json.replace(u'/', QStringLiteral("\\/")); }

// As encoders that keep JSON safe inside HTML write it.
QString unicodeEscaped(QString json) {
  for (const char* c : {"/", "<", ">", "&", "'", "+", "="}) {
    json.replace(QString::fromLatin1(c),
                 QStringLiteral("\\u%1").arg(int(*c), 4, 16, QLatin1Char('0')));
  }
  return json;
}

// As an HTML page quoting the text writes it.
QString htmlEscaped(QString text) {
  text.replace(u'&', QStringLiteral("&amp;")).replace(u'"', QStringLiteral("&quot;"));
  text.replace(u'\'', QStringLiteral("&#39;")).replace(u'<', QStringLiteral("&lt;"));
  return text.replace(u'>', QStringLiteral("&gt;")).replace(u'/', QStringLiteral("&#x2F;"));
}

// An HTML form's encoding: a blank is "+".
QString formEncoded(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, " ")).replace(u' ', u'+');
}

QString lowerCaseEscapes(const QString& text) {
  QString out = text;
  for (qsizetype at = out.indexOf(u'%'); at >= 0 && at + 2 < out.size();
       at = out.indexOf(u'%', at + 1)) {
    out[at + 1] = out[at + 1].toLower();
    out[at + 2] = out[at + 2].toLower();
  }
  return out;
}

QString crlf(QString text) { return text.replace(u'\n', QStringLiteral("\r\n")); }

Json memberValue(const Shape& s) { return s.listValue ? common::parseJson(s.text) : Json(s.text); }

Json asObject(const Shape& s) {
  Json object = Json::object();
  object[s.member.isEmpty() ? "message" : s.member.toStdString()] = memberValue(s);
  return object;
}

QString plain(const Shape& s) { return s.member.isEmpty() ? s.text : s.member + u'=' + s.text; }

QString jsonMember(const Shape& s) { return common::jsonText(asObject(s)); }

QString jsonInJsonString(const Shape& s) {
  Json outer = Json::object();
  outer["body"] = slashesEscaped(jsonMember(s));
  return slashesEscaped(common::jsonText(outer));
}

// Held in `layers` JSON strings, one in the other, their slashes escaped at each layer.
QString jsonInJsonStrings(const Shape& s, int layers) {
  QString text = slashesEscaped(jsonMember(s));
  for (int i = 0; i < layers; ++i) {
    Json outer = Json::object();
    outer["body"] = text;
    text = slashesEscaped(common::jsonText(outer));
  }
  return text;
}

QString yaml(const Shape& s) {
  if (!s.member.isEmpty()) return s.member + QStringLiteral(": ") + s.text;
  QString block = QStringLiteral("message: |\n");
  for (const QString& line : s.text.split(u'\n')) block += QStringLiteral("  ") + line + u'\n';
  return block;
}

QString pythonDict(const Shape& s) {
  const QString name = s.member.isEmpty() ? QStringLiteral("message") : s.member;
  QString value = python(s.text);
  if (s.listValue) {
    value = s.text;
    value.replace(u'"', u'\'');
  }
  return u'{' + python(name) + QStringLiteral(": ") + value + u'}';
}

struct Encoding {
  const char* name;
  std::function<QString(const Shape&)> encode;
  // False past the layers of escapes the redaction reads through: it then takes what it cannot
  // read whole, so no text of it is sure to stay.
  bool readThrough = true;
};

const std::vector<Encoding>& encodings() {
  static const std::vector<Encoding> kEncodings = {
      {"plain", plain},
      {"JSON member", jsonMember},
      {"JSON with \\/", [](const Shape& s) { return slashesEscaped(jsonMember(s)); }},
      {"JSON held in a JSON string", jsonInJsonString},
      {"JSON with \\u escapes", [](const Shape& s) { return unicodeEscaped(jsonMember(s)); }},
      {"URL-encoded",
       [](const Shape& s) {
         return QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(plain(s)));
       }},
      {"YAML-style", yaml},
      {"Python-style dict", pythonDict},
      {"JSON held in two JSON strings", [](const Shape& s) { return jsonInJsonStrings(s, 2); }},
      // Past the layers the redaction reads through: what it cannot read goes whole.
      {"JSON held in four JSON strings", [](const Shape& s) { return jsonInJsonStrings(s, 4); },
       false},
      {"form-encoded", [](const Shape& s) { return QStringLiteral("q=") + formEncoded(plain(s)); }},
      {"URL-encoded, lower-case escapes",
       [](const Shape& s) {
         return QStringLiteral("q=") +
                lowerCaseEscapes(QString::fromLatin1(QUrl::toPercentEncoding(plain(s))));
       }},
      {"form-encoded JSON member",
       [](const Shape& s) { return QStringLiteral("body=") + formEncoded(jsonMember(s)); }},
      {"HTML entities", [](const Shape& s) { return htmlEscaped(jsonMember(s)); }},
      {"HTML entities, plain", [](const Shape& s) { return htmlEscaped(plain(s)); }},
      {"CRLF line ends", [](const Shape& s) { return crlf(plain(s)); }},
      {"CRLF line ends in a JSON member",
       [](const Shape& s) { return jsonMember({s.name, crlf(s.text), {}, s.member, s.listValue}); }},
      {"tabs for blanks", [](const Shape& s) { return plain(s).replace(u' ', u'\t'); }},
      {"after a long run of blanks",
       [](const Shape& s) {
         return QString(6000, u' ') + QStringLiteral("\t\n").repeated(1000) + plain(s);
       }},
  };
  return kEncodings;
}

// The share links this client imports, each with its credential.
struct Link {
  const char* name;
  QString link;
  QString credential;
};

std::vector<Link> links() {
  const QString ssCredential = QStringLiteral("Ss7k/Pa5s+w0rdQz");
  const QString vmessId = QStringLiteral("7d2c9a41-55b3-4e0f-8c6a-1f9e3b2d4a70");
  const QString vmessPayload =
      base64(QStringLiteral(R"({"add":"fr.example","id":"%1","port":"443"})").arg(vmessId));
  return {
      {"VLESS",
       QStringLiteral("vless://0b7f9f3e-8f2a-4c1e-9a55-3c2d1e0f4a6b@de.example:443"
                      "?security=reality&pbk=PubKeyOnly&sid=ab12#DE"),
       QStringLiteral("0b7f9f3e-8f2a-4c1e-9a55-3c2d1e0f4a6b")},
      {"VMess", QStringLiteral("vmess://") + vmessPayload, vmessId},
      {"Trojan", QStringLiteral("trojan://Tr0jan-Pa55w0rd-Kx9@nl.example:443#NL"),
       QStringLiteral("Tr0jan-Pa55w0rd-Kx9")},
      {"Shadowsocks",
       QStringLiteral("ss://") + base64(QStringLiteral("aes-256-gcm:") + ssCredential) +
           QStringLiteral("@se.example:8388#SE"),
       ssCredential},
      {"Hysteria2", QStringLiteral("hysteria2://Hy2-Pa55-Wq8z@fi.example:443?sni=fi.example"),
       QStringLiteral("Hy2-Pa55-Wq8z")},
  };
}

std::vector<Shape> shapes() {
  std::vector<Shape> out = {
      {"WireGuard PrivateKey",
       QStringLiteral("[Interface]\nPrivateKey = Wg4a/PRIVk3y+Zq8vAbcd1234Efgh=\n"
                      "Address = 10.0.0.2/32\n[Peer]\nPublicKey = PubKeyOnly=\n"),
       {QStringLiteral("Wg4a/PRIVk3y+Zq8vAbcd1234Efgh=")}},
      {"WireGuard PresharedKey",
       QStringLiteral("[Peer]\nPublicKey = PubKeyOnly=\nPresharedKey = Psk9/Shrd+Kyq7Wxyz=\n"
                      "Endpoint = de.example:51820\n"),
       {QStringLiteral("Psk9/Shrd+Kyq7Wxyz=")}},
      {"OpenVPN inline key",
       QStringLiteral("client\n<key>\n-----BEGIN PRIVATE KEY-----\nMIIEv0pWk3y/Rt9Qabc+Xyz\n"
                      "-----END PRIVATE KEY-----\n</key>\nverb 3\n"),
       {QStringLiteral("MIIEv0pWk3y/Rt9Qabc+Xyz")}},
      {"OpenVPN tls-auth",
       QStringLiteral("<tls-auth>\n-----BEGIN OpenVPN Static key V1-----\n"
                      "6acef03f62675b4b1bbd03e53b187727\n-----END OpenVPN Static key V1-----\n"
                      "</tls-auth>\nkey-direction 1\n"),
       {QStringLiteral("6acef03f62675b4b1bbd03e53b187727")}},
      {"OpenVPN tls-crypt",
       QStringLiteral("<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n"
                      "9f1e2d3c4b5a69788796a5b4c3d2e1f0\n-----END OpenVPN Static key V1-----\n"
                      "</tls-crypt>\n"),
       {QStringLiteral("9f1e2d3c4b5a69788796a5b4c3d2e1f0")}},
      {"OpenVPN auth-user-pass inline",
       QStringLiteral("client\n<auth-user-pass>\nann\nPw0rd/Ov3n+Xy7q\n</auth-user-pass>\n"),
       {QStringLiteral("Pw0rd/Ov3n+Xy7q")}},
      {"URL user info",
       QStringLiteral("upstream https://node:pw-s3cret-Uq4@node.example/prepare failed"),
       {QStringLiteral("pw-s3cret-Uq4")}},
      {"Authorization Bearer",
       QStringLiteral("Authorization: Bearer eyJhbGci.Bear3rTok3n-Qw8"),
       {QStringLiteral("eyJhbGci.Bear3rTok3n-Qw8")}},
      {"Authorization Basic",
       QStringLiteral("Authorization: Basic YW5uOkJhc2ljUHc5"),
       {QStringLiteral("YW5uOkJhc2ljUHc5")}},
      {"Cookie",
       QStringLiteral("Cookie: sid=C00kieSid-Rt5; theme=dark"),
       {QStringLiteral("C00kieSid-Rt5")}},
      {"device credential header",
       QStringLiteral("X-Device-Credential: dvc-Cred7-Hm2x"),
       {QStringLiteral("dvc-Cred7-Hm2x")}},
  };
  for (const Link& link : links()) {
    out.push_back(
        {QStringLiteral("%1 link").arg(QString::fromUtf8(link.name)),
         link.link,
         {link.credential, link.link.section(QStringLiteral("://"), 1).section(u'@', 0, 0)}});
    // The document the parser makes of the link holds the credential where the parser put it.
    out.push_back({QStringLiteral("%1 document").arg(QString::fromUtf8(link.name)),
                   VpnConfigParser().parse(link.link).rawConfig(),
                   {link.credential}});
  }
  const QString xrayId = QStringLiteral("3e8a1b2c-9d4f-4a6b-8c7d-5e6f7a8b9c0d");
  out.push_back(
      {"Xray VLESS document",
       VpnConfigParser()
           .parse(
               QStringLiteral(R"({"client_config_outbound":{"format":"xray_outbound","outbound":)"
                              R"({"protocol":"vless","settings":{"vnext":[{"address":"de.example",)"
                              R"("port":443,"users":[{"id":"%1","encryption":"none"}]}]}}}})")
                   .arg(xrayId))
           .rawConfig(),
       {xrayId}});
  const struct {
    const char* member;
    const char* value;
  } kMembers[] = {
      {"password", "Passw0rd-Vq3z"},
      {"passwd", "Passwd-Ky7m"},
      {"secret", "Secr3t-Jn4w"},
      {"token", "Tok3n-Gh6p"},
      {"access_token", "Acc3ss-Tk9r"},
      {"refresh_token", "Refr3sh-Tk2s"},
      {"auth_token", "Auth-Tk5d"},
      {"device_credential", "Dev-Cred8f"},
      {"uuid", "5c1d2e3f-4a5b-4c6d-9e7f-8a9b0c1d2e3f"},
      {"auth", "Hy-Auth4k"},
      {"auth_str", "Hy-AuthStr6q"},
      {"pre_shared_key", "Sb-Psk/Wq3+Er5="},
      {"private_key", "Sb-Priv/Kx7+Yt2="},
      {"psk", "Bare-Psk9w"},
  };
  for (const auto& m : kMembers) {
    out.push_back({QStringLiteral("member %1").arg(QString::fromUtf8(m.member)),
                   QString::fromUtf8(m.value),
                   {QString::fromUtf8(m.value)},
                   QString::fromUtf8(m.member)});
  }
  out.push_back({"VMess link payload",
                 QStringLiteral(R"({"v":"2","ps":"FR","add":"fr.example","port":"443",)"
                                R"("id":"9b1c2d3e-4f5a-4b6c-8d7e-VmessPay1oad","aid":"0"})"),
                 {QStringLiteral("9b1c2d3e-4f5a-4b6c-8d7e-VmessPay1oad")}});
  out.push_back({"OpenVPN auth-user-pass inline, empty user, not closed",
                 QStringLiteral("<auth-user-pass>\n\nOpenPw-Unc1osed\nverb 3\nremote de.example\n"),
                 {QStringLiteral("OpenPw-Unc1osed")}});
  out.push_back({"Xray users list not closed, its id far on",
                 QStringLiteral(R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{)"
                                R"("address":"de.example","users":[{"email":")") +
                     QString(5000, u'a') +
                     QStringLiteral(R"(","id":"1f2e3d4c-5b6a-4978-8695-FarUsersId1"})"),
                 {QStringLiteral("1f2e3d4c-5b6a-4978-8695-FarUsersId1")}});
  out.push_back({"a list under a secret name",
                 QStringLiteral(R"(["Tk-List1a","Tk-List2b"])"),
                 {QStringLiteral("Tk-List1a"), QStringLiteral("Tk-List2b")},
                 QStringLiteral("tokens"),
                 true});
  out.push_back({"an object under a secret name",
                 QStringLiteral(R"({"user":"ann","pw":"Cred-Obj3c"})"),
                 {QStringLiteral("Cred-Obj3c")},
                 QStringLiteral("credentials"),
                 true});
  return out;
}

using Redaction = std::function<QString(const QString&)>;

// A JSON text as a logged value shows it; other texts are no JSON values and stay as they are.
QString structurallyRedacted(const QString& text) {
  try {
    return common::jsonText(common::redactedJson(common::parseJson(text)));
  } catch (const FormatError&) {
    return text;
  }
}

bool isJson(const QString& text) {
  try {
    common::parseJson(text);
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

// The two free-text redactions, and the structured one for the texts that are JSON.
std::vector<std::pair<const char*, Redaction>> redactionsOf(const QString& text) {
  std::vector<std::pair<const char*, Redaction>> out = {
      {"log writer", [](const QString& t) { return common::redactedText(t); }},
      {"report sanitizer", [](const QString& t) { return IssueReportSanitizer::sanitize(t); }},
  };
  if (isJson(text)) out.emplace_back("structured", structurallyRedacted);
  return out;
}

TEST(SecretShapesRedactionTest, NoSecretSurvivesAnyEncodingThroughEitherRedaction) {
  QStringList failed;
  for (const Shape& shape : shapes()) {
    for (const Encoding& encoding : encodings()) {
      const QString text = encoding.encode(shape);
      for (const auto& [who, redact] : redactionsOf(text)) {
        const QString out = redact(text);
        QStringList survivors;
        for (const QString& secret : shape.secrets) {
          for (const QString& piece : piecesOf(secret)) {
            if (out.contains(piece)) survivors.append(piece);
          }
        }
        if (survivors.isEmpty()) continue;
        failed.append(QStringLiteral("%1 | %2 | %3: %4 survive in %5")
                          .arg(shape.name, QString::fromUtf8(encoding.name), QString::fromUtf8(who),
                               survivors.join(u' '), out.right(300)));
      }
    }
  }
  EXPECT_TRUE(failed.isEmpty()) << failed.size() << " cells leak:\n"
                                << failed.join(u'\n').toStdString();
}

// Words that look like secret names or shapes but are none stay readable in every encoding.
TEST(SecretShapesRedactionTest, LookalikeWordsStayInEveryEncoding) {
  const Shape kLookalikes[] = {
      {"lookalike names",
       QStringLiteral("bypass: on; passive=true; author: ann; tokens: five; keyboard=de; "
                      "compass: north"),
       {}},
      {"lookalike members",
       QStringLiteral(R"({"id":"de-one","public_key":"PubKeyOnly=","short_id":"ab12",)"
                      R"("uuid_format":"v4","client_public_key":"PubKeyTwo=",)"
                      R"("profile_id":"de-one","bypass":"lan","author":"ann"})"),
       {}},
      {"lookalike words",
       QStringLiteral("tokenizer: bpe; passage: two; monkey: patch; secretary: ann; "
                      "authority: root-ca; identity: user; idle: 30s"),
       {}},
      {"times and addresses",
       QStringLiteral("2026-12-17T22:51:04.123 [INFO] Connected to 203.0.113.7:443 "
                      "(2001:db8::1) in 412 ms"),
       {}},
      {"lookalike tags and links",
       QStringLiteral("Keys rotated; key = new <keyring> see https://help.example/keys/x"),
       {}},
  };
  QStringList changed;
  for (const Shape& shape : kLookalikes) {
    for (const Encoding& encoding : encodings()) {
      if (!encoding.readThrough) continue;
      const QString text = encoding.encode(shape);
      for (const auto& [who, redact] : redactionsOf(text)) {
        const QString out = redact(text);
        // The structured redaction writes the value anew.
        const bool structured = std::string_view(who) == "structured";
        if (out == (structured ? common::jsonText(common::parseJson(text)) : text)) continue;
        changed.append(QStringLiteral("%1 | %2 | %3: %4")
                           .arg(shape.name, QString::fromUtf8(encoding.name),
                                QString::fromUtf8(who), out.right(300)));
      }
    }
  }
  EXPECT_TRUE(changed.isEmpty()) << changed.size() << " cells changed:\n"
                                 << changed.join(u'\n').toStdString();
}

// A block left open ends at its line: the log lines after it stay readable in every encoding.
TEST(SecretShapesRedactionTest, LinesAfterAnUnclosedBlockStayInEveryEncoding) {
  const QString later = QStringLiteral("2026-12-17T22:51:04.123 [INFO] Tunnel wg0 up after 412 ms");
  const Shape kOpenBlocks[] = {
      {"an open key tag", QStringLiteral("Bad profile: <key>\n") + later, {}},
      {"an open secret tag", QStringLiteral("Bad profile: <secret>\n") + later, {}},
      {"an open credentials tag", QStringLiteral("<auth-user-pass>\n") + later, {}},
  };
  QStringList lost;
  for (const Shape& shape : kOpenBlocks) {
    for (const Encoding& encoding : encodings()) {
      if (!encoding.readThrough) continue;
      const QString text = encoding.encode(shape);
      // The structured redaction takes a text that holds a configuration whole, by design.
      for (const auto& [who, redact] : redactionsOf(QString())) {
        const QString out = redact(text);
        QStringList missing;
        for (const QString& piece : piecesOf(later)) {
          if (!out.contains(piece)) missing.append(piece);
        }
        if (missing.isEmpty()) continue;
        lost.append(QStringLiteral("%1 | %2 | %3: %4 lost in %5")
                        .arg(shape.name, QString::fromUtf8(encoding.name), QString::fromUtf8(who),
                             missing.join(u' '), out.right(300)));
      }
    }
  }
  EXPECT_TRUE(lost.isEmpty()) << lost.size() << " cells lost text:\n"
                              << lost.join(u'\n').toStdString();
}

}  // namespace
