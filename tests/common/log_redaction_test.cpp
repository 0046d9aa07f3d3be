// What log lines may show of outside data: secret names, configuration texts, echoed request
// secrets and URLs.
#include "common/log_redaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"

namespace {

TEST(LogRedactionTest, SecretNamesIgnoreCaseAndTreatDashAsUnderscore) {
  for (const char* name : {"authorization",
                           "Authorization",
                           "pre_shared_key",
                           "PreSharedKey",
                           "pre-shared-key",
                           "psk",
                           "peer_psk",
                           "private-key",
                           "PRIVATE_KEY",
                           "privateKey",
                           "api_key",
                           "X-Api-Key",
                           "apiKey",
                           "passphrase",
                           "uuid",
                           "client_uuid",
                           "token",
                           "authorization_token",
                           "x-device-credential",
                           "password",
                           "client_secret",
                           "pass",
                           "auth_pass",
                           "auth"}) {
    EXPECT_TRUE(common::isSecretName(QString::fromLatin1(name))) << name;
  }
  for (const char* name :
       {"profile_id", "client_public_key", "server_public_key", "region_slug", "installation_id",
        "client_address", "port", "bypass", "key", "config", "passive", "uuid_format", "author"}) {
    EXPECT_FALSE(common::isSecretName(QString::fromLatin1(name))) << name;
  }
}

TEST(LogRedactionTest, ConfigurationTextsAreRecognised) {
  struct Case {
    const char* name;
    const char* text;
    bool configuration;
  };
  const Case cases[] = {
      {"wg-quick", "[Interface]\nPrivateKey = abc=\nAddress = 10.0.0.2/32\n", true},
      {"preshared key line", "[Peer]\n  presharedkey=xyz\n", true},
      {"OpenVPN credentials block", "client\n<auth-user-pass>\nuser\npass\n</auth-user-pass>\n",
       true},
      {"OpenVPN credentials directive", "client\nauth-user-pass creds.txt\n", true},
      {"OpenVPN inline key", "client\n<key>\nMIIE\n</key>\n", true},
      {"PEM private key", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n", true},
      {"VLESS link", "vless://2f1c@host.example:443?security=reality#x", true},
      {"VMess link in a list", "one\nvmess://eyJhZGQiOiJoIn0=\n", true},
      {"Shadowsocks link", "SS://YWVzOnB3@host:8388", true},
      {"Trojan link", "trojan://pw@host:443", true},
      {"Hysteria2 link", "hy2://pw@host:443", true},
      {"sing-box document with a uuid",
       R"({"outbounds":[{"type":"vless","server":"h","uuid":"2f1c"}]})", true},
      {"JSON without secrets", R"({"server":"h","port":443})", false},
      {"JSON whose URL has a query", R"({"url":"https://h.example/p?x=1"})", false},
      {"error text", "node unreachable", false},
      {"an address", "10.70.1.44/32", false},
      {"a plain https URL", "https://node.example/prepare", false},
      {"mentions keys", "Keys rotated; key = new", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::holdsConfiguration(QString::fromUtf8(c.text)), c.configuration) << c.name;
  }
}

TEST(LogRedactionTest, JsonIsRedactedAtAnyDepth) {
  const Json value = Json::parse(R"({
      "client_address":"10.0.0.2/32",
      "Pre-Shared-Key":"PSK=",
      "peers":[{"public_key":"PUB=","psk":"PSK2="}],
      "nested":{"config":"[Interface]\nPrivateKey = PRIV=\n","note":"fine"},
      "links":["vless://id@h:443","plain"],
      "token":null})");
  EXPECT_EQ(common::redactedJson(value), Json::parse(R"({
      "client_address":"10.0.0.2/32",
      "Pre-Shared-Key":"[redacted]",
      "peers":[{"public_key":"PUB=","psk":"[redacted]"}],
      "nested":{"config":"[redacted]","note":"fine"},
      "links":["[redacted]","plain"],
      "token":"[redacted]"})"));
  EXPECT_THAT(common::secretValues(value), ::testing::UnorderedElementsAre("PSK=", "PSK2="));
}

TEST(LogRedactionTest, EchoedSecretsAreReplacedLongestFirst) {
  EXPECT_EQ(
      common::withSecretsRedacted(
          QStringLiteral("Bearer tok-1234 refused; tok-1234 is unknown"),
          {QStringLiteral("tok-1234"), QStringLiteral("Bearer tok-1234"), QStringLiteral(" ")}),
      QStringLiteral("[redacted] refused; [redacted] is unknown"));
  EXPECT_EQ(common::withSecretsRedacted(QStringLiteral("nothing to hide"), {}),
            QStringLiteral("nothing to hide"));
}

TEST(LogRedactionTest, UrlsLoseQueryUserInfoAndFragment) {
  struct Case {
    const char* given;
    const char* logged;
  };
  const Case cases[] = {
      {"https://node-7.example/prepare?sig=abc&token=t", "https://node-7.example/prepare"},
      {"https://user:pw@a.test:8443/api/v1/x?y=1#frag", "https://a.test:8443/api/v1/x"},
      {"/access/summary?token=t", "/access/summary"},
      {"/access/summary#part", "/access/summary"},
      {"/access/summary", "/access/summary"},
      {"nodes/prepare/prof-1", "nodes/prepare/prof-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::urlForLog(QString::fromUtf8(c.given)), QString::fromUtf8(c.logged))
        << c.given;
  }
  EXPECT_EQ(common::withUrlsRedacted(QStringLiteral(
                "Error transferring https://u:p@h.example/p?token=t - server replied: Forbidden")),
            QStringLiteral("Error transferring https://h.example/p - server replied: Forbidden"));
  EXPECT_EQ(common::withUrlsRedacted(QStringLiteral("Connection refused")),
            QStringLiteral("Connection refused"));
  // The scheme starts at the first letter of its run, wherever the run starts.
  EXPECT_EQ(common::withUrlsRedacted(QStringLiteral("(1+https://h.example/p?q x-y.wss://w/#f")),
            QStringLiteral("(1+https://h.example/p x-y.wss://w/"));
}

TEST(LogRedactionTest, FreeTextKeepsWhatIsNoSecret) {
  const struct {
    const char* name;
    const char* text;
    const char* redacted;
  } kCases[] = {
      {"ordinary text", "Tunnel up after 2 attempts: 10.8.0.2, mtu=1420", nullptr},
      {"ordinary JSON, escaped too", R"({"stage":"up","m":"{\"profile_id\":\"de-1\"}"})",
       nullptr},
      {"a secret name without a value", R"(missing "password": ; token)", nullptr},
      {"URL-encoded, not a secret name", "q=region%3Dde%26limit%3D5", nullptr},
      {"an empty secret text", R"({"password":""})", nullptr},
      {"a key block and what follows it", "<tls-auth>\nab12\n</tls-auth>\nkey-direction 1",
       "<tls-auth>[redacted]</tls-auth>\nkey-direction 1"},
      {"secret members in a row", R"({"uuid":"u-1","psk":"p\"2","auth":7,"id":3})",
       R"({"uuid":"[redacted]","psk":"[redacted]","auth":[redacted],"id":3})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(common::redactedText(text), c.redacted ? QString::fromUtf8(c.redacted) : text);
  }
}

// Free text and what the log may show of it.
struct TextCase {
  const char* name;
  const char* text;
  const char* redacted;
};

template <std::size_t N>
void expectRedacted(const TextCase (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::redactedText(QString::fromUtf8(c.text)).toStdString(), c.redacted);
  }
}

TEST(LogRedactionTest, SecretsAreFoundWhateverJsonEscapingTheyCarry) {
  const TextCase kCases[] = {
      {"URL user info, slashes escaped",
       R"({"error":"upstream https:\/\/node:pw-s3cret@node.example\/prepare failed"})",
       R"({"error":"upstream https:\/\/[redacted]@node.example\/prepare failed"})"},
      {"a URL's query, slashes escaped", R"({"u":"https:\/\/h.example\/p?sig=abc#frag"})",
       R"({"u":"https:\/\/h.example\/p?[redacted]#[redacted]"})"},
      {"a share link, slashes escaped", R"({"link":"vless:\/\/0b7f-9f3e@de.example:443"})",
       R"({"link":"vless:\/\/[redacted]"})"},
      {"a share link, slashes as \\u escapes", R"({"link":"trojan:\u002f\u002fpw-1@h:443"})",
       R"({"link":"trojan:\u002f\u002f[redacted]"})"},
      {"a WireGuard key holding an escaped slash", R"({"c":"PrivateKey = ab\/cd+ef="})",
       R"({"c":"PrivateKey = [redacted]"})"},
      {"a member name written with \\u escapes", R"({"pass\u0077ord":"hunter2"})",
       R"({"pass\u0077ord":"[redacted]"})"},
      {"an inline key, tags as \\u escapes",
       R"({"c":"\u003ckey\u003e\nMIIEv0\n\u003c\/key\u003e\nverb 3"})",
       R"({"c":"\u003ckey\u003e[redacted]\u003c\/key\u003e\nverb 3"})"},
      {"an inline password in a JSON string",
       R"({"c":"client\n<auth-user-pass>\nann\npw-Secret\n</auth-user-pass>\n"})",
       R"({"c":"client\n<auth-user-pass>\nann\n[redacted]\n</auth-user-pass>\n"})"},
      {"a URL-encoded share link", "q=vless%3A%2F%2F0b7f-9f3e%40de.example",
       "q=vless%3A%2F%2F[redacted]"},
  };
  expectRedacted(kCases);
}

// A secret name hides its value whatever the value is: the text redaction agrees with the
// structured one.
TEST(LogRedactionTest, SecretNamedMembersGoWhateverTheirValuesType) {
  const TextCase kCases[] = {
      {"a list", R"({"tokens":["t-1","t-2"],"n":1})", R"({"tokens":[redacted],"n":1})"},
      {"an object", R"({"credentials":{"user":"ann","pw":"x]}"},"n":1})",
       R"({"credentials":[redacted],"n":1})"},
      {"a list across lines", "{\n  \"tokens\": [\n    \"t-1\"\n  ],\n  \"n\": 1\n}",
       "{\n  \"tokens\": [redacted],\n  \"n\": 1\n}"},
      {"a list escaped in a JSON string", R"({"m":"{\"tokens\":[\"t-1\",\"t-2\"]}"})",
       R"({"m":"{\"tokens\":[redacted]}"})"},
      {"a Python list", "{'tokens': ['t-1', 't-2']}", "{'tokens': [redacted]}"},
      {"a list never closed ends at its line", "\"tokens\":[\"t-1\",\nnext line",
       "\"tokens\":[redacted]\nnext line"},
      {"the ids of an Xray server's users",
       R"({"vnext":[{"id":"srv","users":[{"id":"0b7f-9f3e","flow":"x"}]}],"id":"out"})",
       R"({"vnext":[{"id":"srv","users":[{"id":"[redacted]","flow":"x"}]}],"id":"out"})"},
  };
  expectRedacted(kCases);
  EXPECT_EQ(common::redactedJson(Json::parse(
                R"({"tokens":["t-1"],"vnext":[{"id":"srv","users":[{"id":"u-1","flow":"x"}]}]})")),
            Json::parse(R"({"tokens":"[redacted]","vnext":[{"id":"srv",)"
                        R"("users":[{"id":"[redacted]","flow":"x"}]}]})"));
  EXPECT_THAT(common::secretValues(Json::parse(R"({"users":{"id":"u-1"},"id":"x"})")),
              ::testing::ElementsAre("u-1"));
}

// A tag without its closing tag hides its key material, not the log lines after it.
TEST(LogRedactionTest, AnUnclosedKeyBlockEndsWithItsMaterial) {
  const TextCase kCases[] = {
      {"a tag named in a message",
       "[INFO] engine: option <key> missing\n[INFO] connected to de-1\n",
       "[INFO] engine: option <key>[redacted]\n[INFO] connected to de-1\n"},
      {"material lines cut off, then a log line",
       "<secret>\n6acef03f62675b4b\n# comment\n-----END\n[WARN] retry in 5 s",
       "<secret>[redacted]\n[WARN] retry in 5 s"},
      {"in a JSON string: to its end", R"({"c":"<tls-crypt>\n6acef03f","next":"visible"} and more)",
       R"({"c":"<tls-crypt>[redacted]","next":"visible"} and more)"},
      {"a PEM key cut off", "-----BEGIN PRIVATE KEY-----\nMIIEvQ+/=\nlog goes on",
       "-----BEGIN PRIVATE KEY-----[redacted]\nlog goes on"},
  };
  expectRedacted(kCases);
}

// JSON members and key blocks by the hundred thousand are found in one pass over the
// text: a search that started over for each of them would take minutes on a 2 MiB log.
TEST(LogRedactionTest, FreeTextWithManyMatchesIsReadOnce) {
  for (const QString& unit :
       {QStringLiteral(R"("a":)"), QStringLiteral(R"("psk":1,)"), QStringLiteral("<key></key>")}) {
    SCOPED_TRACE(unit.toStdString());
    QString text;
    while (text.size() < 2 * 1024 * 1024) text += unit;
    text += QStringLiteral(R"( {"password":"SECRET"})");
    const QString out = common::redactedText(text);
    EXPECT_FALSE(out.contains(u"SECRET"));
    EXPECT_TRUE(out.endsWith(QStringLiteral(R"({"password":"[redacted]"})")));
  }
  // Long runs of what opens a view, a value or a block: each is read a bounded number of times,
  // so megabytes of them take a moment; a search that went back over them would not end.
  for (const QString& unit :
       {QStringLiteral(" "), QStringLiteral("\\\\"), QStringLiteral("\\u0025"),
        QStringLiteral("%25"), QStringLiteral(R"("tokens":[)"), QStringLiteral(R"("users":[)"),
        QStringLiteral("<key>\n"), QStringLiteral("<auth-user-pass>\n"),
        QStringLiteral("-----BEGIN PRIVATE KEY-----\n"), QStringLiteral("'a':")}) {
    SCOPED_TRACE(unit.toStdString());
    QString text;
    while (text.size() < 1024 * 1024) text += unit;
    text += QStringLiteral("\n{\"password\":\"SECRET\"}");
    EXPECT_FALSE(common::redactedText(text).contains(u"SECRET"));
  }
  // A lone surrogate anywhere fails every search of a text checked as UTF-16: such text is
  // made valid first, so nothing in it goes out in clear.
  const QString lone =
      QStringLiteral("Cookie: sid=SECRET\n{\"password\":\"SECRET\"} vless://SECRET@h ") +
      QChar(0xD800);
  EXPECT_FALSE(common::redactedText(lone).contains(u"SECRET"));
}

}  // namespace
