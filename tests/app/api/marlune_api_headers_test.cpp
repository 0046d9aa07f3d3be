// Request headers: the installation facts, the User-Agent grammar, header cleaning and order,
// the identity headers and idempotency keys.
#include "app/api/marlune_api_headers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/api/marlune_api_identity.h"
#include "app/api/marlune_client_metadata.h"
#include "app/api/marlune_idempotency_key.h"
#include "app/api/marlune_user_agent.h"
#include "support/client_metadata.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

namespace {

// Builds Windows metadata through testMetadata with only client, version, build, OS version and
// locale set; the tests below also rely on its package, platform, CPU ABI, runtime, build mode and
// processor count being those expected in HeaderFieldsInTheirOrder.
MarluneClientMetadata windowsMetadata(QString client = QStringLiteral("MarluneVPN"),
                                      QString version = QStringLiteral("1.4.0"),
                                      QString build = QStringLiteral("27"),
                                      QString locale = QStringLiteral("en_US")) {
  return testMetadata({.client = std::move(client),
                       .appVersion = std::move(version),
                       .appBuild = std::move(build),
                       .osVersion = QStringLiteral("10.0.22631"),
                       .locale = std::move(locale)});
}

// Flattens a header map into std::string pairs in the map's own iteration order, so gmock's
// ElementsAre can check both order and values.
std::vector<std::pair<std::string, std::string>> entries(const MarluneHeaderMap& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : headers) out.emplace_back(k.toStdString(), v.toStdString());
  return out;
}

// A fixed Linux system in which only the architecture varies, so each case isolates how the
// architecture is mapped.
platform::SystemFacts linuxFacts(QString architecture) {
  platform::SystemFacts f;
  f.osName = QStringLiteral("linux");
  f.osVersion = QStringLiteral("6.1.0");
  f.locale = QStringLiteral("de_DE");
  f.processorCount = 4;
  f.architecture = std::move(architecture);
  f.runtimeVersion = QStringLiteral("6.4.2");
  return f;
}

// Reports an empty application name next to a package id and version, so collect has to fall back
// on another client name.
class PackagedSystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override {
    platform::SystemFacts f = linuxFacts(QStringLiteral("x86_64"));
    f.appName = QString();
    f.packageId = QStringLiteral("org.marlunevpn.app");
    f.appVersion = QStringLiteral("1.0.0");
    f.buildNumber = QStringLiteral("3");
    return f;
  }
};

TEST(MarluneClientMetadataTest, CollectReadsPackageAndSystemFacts) {
  const PackagedSystemInfo info;
  // runSync waits for the asynchronous collect to finish before its fields are read.
  const auto m = runSync(MarluneClientMetadata::collect(info));
  EXPECT_EQ(m.client(), "MarluneVPN");  // an empty application name
  EXPECT_EQ(m.packageName(), "org.marlunevpn.app");
  EXPECT_EQ(m.appVersion(), "1.0.0");
  EXPECT_EQ(m.appBuild(), "3");
  EXPECT_EQ(m.platform(), "linux");
  EXPECT_EQ(m.osVersion(), "6.1.0");
  // The CPU ABI joins the platform name with the normalised architecture: "linux" plus "x86_64"
  // gives "linux_x64".
  EXPECT_EQ(m.cpuAbi(), "linux_x64");
  EXPECT_EQ(m.locale(), "de_DE");
  EXPECT_EQ(m.runtimeVersion(), "6.4.2");
  EXPECT_EQ(m.buildMode(), "release");
  EXPECT_EQ(m.processors(), 4);
}

TEST(MarluneClientMetadataTest, ArchitectureAndRuntimeVersionNames) {
  struct Case {
    const char* name;
    const char* arch;
    const char* runtime;
    const char* cpuAbi;
    const char* runtimeVersion;
  };
  // arm64 and aarch64 both become arm64, i386 becomes ia32, and an unknown name is kept as given.
  // "6.4.2 (build)" loses everything from its first blank on, yet " 6.4.2" is kept whole.
  const Case cases[] = {
      {"x86_64", "x86_64", "6.4.2", "linux_x64", "6.4.2"},
      {"arm64", "arm64", "6.4.2 (build)", "linux_arm64", "6.4.2"},
      {"aarch64", "aarch64", "6.4.2", "linux_arm64", "6.4.2"},
      {"i386", "i386", "6.4.2", "linux_ia32", "6.4.2"},
      {"unknown kept", "riscv64", "6.4.2", "linux_riscv64", "6.4.2"},
      {"leading blank keeps whole text", "x86_64", " 6.4.2", "linux_x64", " 6.4.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto facts = linuxFacts(QString::fromUtf8(c.arch));
    facts.runtimeVersion = QString::fromUtf8(c.runtime);
    // The package info carries only the name "App"; both checked fields come from the facts alone.
    const auto m =
        MarluneClientMetadata::fromPackageInfo({QStringLiteral("App"), {}, {}, {}}, facts);
    EXPECT_EQ(m.cpuAbi(), QString::fromUtf8(c.cpuAbi));
    EXPECT_EQ(m.runtimeVersion(), QString::fromUtf8(c.runtimeVersion));
  }
}

TEST(MarluneClientMetadataTest, HeaderFieldsInTheirOrder) {
  EXPECT_THAT(
      entries(windowsMetadata().toHeaderFields()),
      ElementsAre(Pair("X-Marlune-Client", "MarluneVPN"),
                  Pair("X-Marlune-Package", "org.marlunevpn.app"),
                  Pair("X-Marlune-App-Version", "1.4.0"), Pair("X-Marlune-App-Build", "27"),
                  Pair("X-Marlune-Platform", "windows"), Pair("X-Marlune-OS-Version", "10.0.22631"),
                  Pair("X-Marlune-CPU-ABI", "windows_x64"), Pair("X-Marlune-Locale", "en_US"),
                  Pair("X-Marlune-Runtime-Version", "6.4.2"),
                  Pair("X-Marlune-Build-Mode", "release"), Pair("X-Marlune-Processors", "8")));
}

// The product token is name/version+build. A parenthesised comment of key=value pairs separated by
// "; " follows it, then the Qt runtime token.
TEST(MarluneUserAgentTest, FullForm) {
  EXPECT_EQ(MarluneUserAgent::build(windowsMetadata()),
            "MarluneVPN/1.4.0+27 (package=org.marlunevpn.app; os=windows; "
            "os_version=10.0.22631; arch=windows_x64; locale=en_US; mode=release; "
            "processors=8) Qt/6.4.2");
}

TEST(MarluneUserAgentTest, ProductTokenAndCommentEdges) {
  struct Case {
    const char* name;
    MarluneClientMetadata metadata;
    const char* prefix;
  };
  // A run of blanks becomes one hyphen. Empty version and build still leave the "/" and "+". A
  // name with no kept characters falls back on "MarluneVPN". Parentheses are stripped from comment
  // values such as the locale.
  const Case cases[] = {
      {"blanks in the name", windowsMetadata(QStringLiteral("Marlune  VPN\tApp")),
       "Marlune-VPN-App/1.4.0+27 ("},
      {"empty version and build", windowsMetadata(QStringLiteral("MarluneVPN"), {}, {}),
       "MarluneVPN/+ ("},
      {"empty name", windowsMetadata(QStringLiteral(" () ")), "MarluneVPN/1.4.0+27 ("},
      {"locale in parentheses",
       windowsMetadata(QStringLiteral("MarluneVPN"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("(en_US)")),
       "MarluneVPN/1+2 (package=org.marlunevpn.app; os=windows; os_version=10.0.22631; "
       "arch=windows_x64; locale=en_US; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(MarluneUserAgent::build(c.metadata).toStdString(), StartsWith(c.prefix));
  }
}

TEST(MarluneUserAgentTest, TokenGrammar) {
  struct Case {
    const char* name;
    QString text;
    const char* expected;
  };
  // Letters, digits and ". _ + ~ -" are kept. Each run of any other character becomes one hyphen,
  // hyphens at either end are trimmed, an empty result gives the fallback, and the result is cut
  // to 80 characters.
  const Case cases[] = {
      {"kept characters", QStringLiteral("a.b_c+d~e-f9"), "a.b_c+d~e-f9"},
      {"white space runs", QStringLiteral("a \r\n\t b"), "a-b"},
      {"other characters", QStringLiteral("a/b(c)é"), "a-b-c"},
      {"leading and trailing hyphens", QStringLiteral("--a--"), "a"},
      {"nothing left gives the fallback", QStringLiteral(" /() "), "FALLBACK"},
      {"cut to 80", QString(100, u'x'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = MarluneUserAgent::token(c.text, QStringLiteral("FALLBACK"));
    // A null expectation marks the length case, whose 80-character result is checked on its own.
    if (c.expected) {
      EXPECT_EQ(out, QString::fromUtf8(c.expected));
    } else {
      EXPECT_EQ(out, QString(80, u'x'));
    }
  }
  // The "\r\n\t" run becomes one blank. Removing the parentheses leaves the ordinary blanks beside
  // them, so "d ( x )" becomes "d  x" once the end is trimmed.
  EXPECT_EQ(MarluneUserAgent::commentValue(QStringLiteral("a\r\n\tb;c=d ( x )")), "a b;c=d  x");
  // A value left empty after cleaning becomes "unknown", and a long value is cut to 160
  // characters.
  EXPECT_EQ(MarluneUserAgent::commentValue(QStringLiteral(" () ")), "unknown");
  EXPECT_EQ(MarluneUserAgent::commentValue(QString(200, u'y')), QString(160, u'y'));
}

TEST(MarluneApiHeadersTest, BuildOrdersAndCleans) {
  // The blank value and the blank name are both dropped, and the lower-case "accept" comes out as
  // "Accept".
  const MarluneHeaderMap caller{
      {QStringLiteral("Authorization"), QStringLiteral("Bearer t")},
      {QStringLiteral("X-Note"), QStringLiteral("one\r\n\r\ntwo ")},
      {QStringLiteral("X-Blank"), QStringLiteral("   ")},
      {QStringLiteral("  "), QStringLiteral("no name")},
      {QStringLiteral("accept"), QStringLiteral("text/plain")},
  };
  const auto metadata = windowsMetadata(QStringLiteral("MarluneVPN"), QStringLiteral("1.4.0"), {});
  const auto built = MarluneApiHeaders::build(caller, metadata);
  std::vector<std::string> names;
  for (const auto& [k, v] : built) names.push_back(k.toStdString());
  // The empty build number sends no header at all.
  EXPECT_THAT(names, ElementsAre("Accept", "User-Agent", "X-Marlune-Client", "X-Marlune-Package",
                                 "X-Marlune-App-Version", "X-Marlune-Platform",
                                 "X-Marlune-OS-Version", "X-Marlune-CPU-ABI", "X-Marlune-Locale",
                                 "X-Marlune-Runtime-Version", "X-Marlune-Build-Mode",
                                 "X-Marlune-Processors", "Authorization", "X-Note"));
  EXPECT_EQ(built.value(u"Accept"), "text/plain");
  // The run of line breaks collapses to one blank and the trailing blank is trimmed.
  EXPECT_EQ(built.value(u"X-Note"), "one two");
  EXPECT_EQ(built.value(u"User-Agent"), MarluneUserAgent::build(metadata));
}

TEST(MarluneApiHeadersTest, SafeHeadersTable) {
  struct Case {
    const char* name;
    QString value;
    std::optional<QString> expected;
  };
  // Any run of CR or LF becomes one blank and the value is trimmed. A value that ends up empty
  // removes the header entirely rather than sending it empty.
  const Case cases[] = {
      {"line breaks between words", QStringLiteral("a\r\n\r\nb"), QStringLiteral("a b")},
      {"lone line feed", QStringLiteral("a\nb"), QStringLiteral("a b")},
      {"surrounding blanks", QStringLiteral("  v  "), QStringLiteral("v")},
      {"only line breaks", QStringLiteral("\r\n"), std::nullopt},
      {"only blanks", QStringLiteral("   "), std::nullopt},
      {"empty", QString(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = MarluneApiHeaders::safeHeaders({{QStringLiteral("X-A"), c.value}});
    // value() returns an optional, so a dropped header compares equal to nullopt, and contains()
    // agrees with it.
    EXPECT_EQ(out.value(u"X-A"), c.expected);
    EXPECT_EQ(out.contains(u"X-A"), c.expected.has_value());
  }
}

TEST(MarluneApiIdentityTest, HeadersOfEachValue) {
  struct Case {
    const char* name;
    MarluneApiIdentity identity;
    std::vector<std::pair<std::string, std::string>> expected;
    bool present;
  };
  // The token and the credential are trimmed, and the token is sent as "Bearer <token>". A blank
  // value sends no header, and isPresent is true exactly when at least one header remains.
  const Case cases[] = {
      {"account",
       MarluneApiIdentity(QStringLiteral(" tok "), QStringLiteral("dev")),
       {{"Authorization", "Bearer tok"}, {"X-Device-Credential", "dev"}},
       true},
      {"guest",
       MarluneApiIdentity(std::nullopt, QStringLiteral("guest")),
       {{"X-Device-Credential", "guest"}},
       true},
      {"blank token, credential ending in a blank",
       MarluneApiIdentity(QStringLiteral("   "), QStringLiteral("cred ")),
       {{"X-Device-Credential", "cred"}},
       true},
      {"token only",
       MarluneApiIdentity(QStringLiteral("t")),
       {{"Authorization", "Bearer t"}},
       true},
      {"blank both", MarluneApiIdentity(QStringLiteral(" "), QStringLiteral("")), {}, false},
      {"none", MarluneApiIdentity(), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entries(c.identity.toHeaders()), c.expected);
    EXPECT_EQ(c.identity.isPresent(), c.present);
  }
}

TEST(MarluneHeaderMapTest, NamesCompareWithoutCase) {
  MarluneHeaderMap map{{QStringLiteral("Content-Type"), QStringLiteral("text/plain")},
                       {QStringLiteral("X-A"), QStringLiteral("1")}};
  // Setting a name that differs only in case replaces the value but keeps the first spelling and
  // its position.
  map.set(QStringLiteral("content-type"), QStringLiteral("application/json"));
  EXPECT_THAT(entries(map),
              ElementsAre(Pair("Content-Type", "application/json"), Pair("X-A", "1")));
  // Removal also ignores case, leaving only Content-Type.
  map.remove(u"x-a");
  EXPECT_EQ(map.size(), 1);
}

TEST(MarluneIdempotencyKeyTest, ScopeTimeAndRandomPart) {
  VirtualTime time;
  // The expected timestamp is read once from the virtual clock, so every key below must use that
  // same instant.
  const QString ms = QString::number(time.now().toMSecsSinceEpoch());
  struct Case {
    const char* name;
    const char* scope;
    const char* prefix;
  };
  // Each run of characters outside letters, digits, "." and "_" becomes one hyphen, and a trailing
  // one is dropped. A scope with nothing left becomes "marlune".
  const Case cases[] = {
      {"plain", "connection-profile", "connection-profile-"},
      {"blank and exclamation mark", "issue report!", "issue-report-"},
      {"punctuation only", "!!", "marlune-"},
      {"empty", "", "marlune-"},
      {"kept characters", "a.b_c", "a.b_c-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString key = MarluneIdempotencyKey::create(QString::fromUtf8(c.scope), time);
    const QString prefix = QString::fromUtf8(c.prefix) + ms + u'-';
    // ASSERT stops the case early so that the random part is never sliced from a key with the
    // wrong prefix.
    ASSERT_TRUE(key.startsWith(prefix)) << key.toStdString();
    // What follows the prefix must be exactly 16 lowercase hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$"))
                    .match(key.mid(prefix.size()))
                    .hasMatch())
        << key.toStdString();
  }
  // The same scope at the same instant still gives different keys, so only the random part can
  // tell them apart.
  EXPECT_NE(MarluneIdempotencyKey::create(QStringLiteral("x"), time),
            MarluneIdempotencyKey::create(QStringLiteral("x"), time));
}

}  // namespace
