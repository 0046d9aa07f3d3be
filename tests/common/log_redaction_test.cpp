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
  // A lone surrogate anywhere fails every search of a text checked as UTF-16: such text is
  // made valid first, so nothing in it goes out in clear.
  const QString lone =
      QStringLiteral("Cookie: sid=SECRET\n{\"password\":\"SECRET\"} vless://SECRET@h ") +
      QChar(0xD800);
  EXPECT_FALSE(common::redactedText(lone).contains(u"SECRET"));
}

}  // namespace
