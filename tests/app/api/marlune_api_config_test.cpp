// The base-URL rule, assembling the base-URL list, joining paths to base URLs, and reading the
// bootstrap configuration document.
#include "app/api/marlune_api_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "app/api/marlune_api_bootstrap_config.h"
#include "common/json.h"

using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

QStringList configUriTexts(const QList<QUrl>& uris) {
  QStringList out;
  for (const QUrl& u : uris) out.append(MarluneApiConfig::uriText(u));
  return out;
}

MarluneApiBuildSettings settings(QString baseUrls = {}) {
  return MarluneApiBuildSettings{QStringLiteral("https://primary.test/api/v1"),
                                 QStringLiteral("https://second.test/api/v1"), std::move(baseUrls),
                                 QStringLiteral("site.test")};
}

QList<QUrl> urls(std::initializer_list<const char*> list) {
  QList<QUrl> out;
  for (const char* u : list) out.append(QUrl(QString::fromUtf8(u)));
  return out;
}

TEST(MarluneApiConfigTest, BaseUrlRuleAcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // nullptr: rejected
  };
  const Case cases[] = {
      {"https with base path", "https://api.test/api/v1", "https://api.test/api/v1"},
      {"one trailing slash removed", "https://api.test/api/v1/", "https://api.test/api/v1"},
      {"only one of two slashes removed", "https://api.test/api//", "https://api.test/api/"},
      {"root path stays", "https://api.test/", "https://api.test/"},
      {"no path", "https://api.test", "https://api.test"},
      {"scheme in capitals", "HTTPS://api.test/x", "https://api.test/x"},
      {"port, query, fragment and user info kept", "https://u:p@api.test:8443/x/?a=1#f",
       "https://u:p@api.test:8443/x?a=1#f"},
      {"localhost in capitals over http", "http://LOCALHOST/", "http://localhost/"},
      {"loopback v4 with port", "http://127.0.0.1:8080/api/v1/", "http://127.0.0.1:8080/api/v1"},
      {"loopback v6", "http://[::1]:9000/api", "http://[::1]:9000/api"},
      {"http to a public host", "http://api.test/api/v1", nullptr},
      {"http to an emulator address on the network", "http://10.0.2.2:8080/api/v1", nullptr},
      {"http to a private address", "http://192.168.1.10/api", nullptr},
      {"other scheme", "ftp://api.test/x", nullptr},
      {"no scheme", "api.test/api/v1", nullptr},
      {"no host", "https:///api/v1", nullptr},
      {"empty", "", nullptr},
      {"blank is not trimmed here", "  https://api.test  ", nullptr},
      {"bad port", "https://api.test:99999999/x", nullptr},
      {"blank in host", "https://exa mple.test/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto uri = MarluneApiConfig::validApiUri(QString::fromUtf8(c.text));
    if (c.expected) {
      ASSERT_TRUE(uri.has_value());
      EXPECT_EQ(MarluneApiConfig::uriText(*uri), QString::fromUtf8(c.expected));
    } else {
      EXPECT_FALSE(uri.has_value()) << MarluneApiConfig::uriText(*uri).toStdString();
    }
  }
}

TEST(MarluneApiConfigTest, FromEnvironmentPutsPrimaryFirstThenStoredThenSeeds) {
  const auto config = MarluneApiConfig::fromEnvironment(
      urls({"https://stored.test/api/v1/", "http://127.0.0.1:8080/api/v1",
            "http://10.0.2.2:8080/api/v1", "https://primary.test/api/v1", "ftp://x.test/"}),
      settings());
  EXPECT_EQ(MarluneApiConfig::uriText(config.baseUri()), "https://primary.test/api/v1");
  EXPECT_THAT(configUriTexts(config.fallbackBaseUris()),
              ElementsAre("https://stored.test/api/v1", "http://127.0.0.1:8080/api/v1",
                          "https://second.test/api/v1"));
  EXPECT_EQ(config.timeout(), 15s);
  EXPECT_TRUE(config.headers().isEmpty());
  EXPECT_TRUE(config.failoverEnabled());
}

TEST(MarluneApiConfigTest, BuildTimeListReplacesTheSeeds) {
  const auto config = MarluneApiConfig::fromEnvironment(
      {}, settings(QStringLiteral(" https://b1.test/api/v1/ , http://public.test/x,,"
                                  "https://b1.test/api/v1,http://localhost:7000/api/v1")));
  EXPECT_THAT(configUriTexts(config.baseUris()),
              ElementsAre("https://primary.test/api/v1", "https://b1.test/api/v1",
                          "http://localhost:7000/api/v1"));
}

TEST(MarluneApiConfigTest, UnusablePrimaryAloneStillGivesOneBaseUrl) {
  MarluneApiBuildSettings build = settings();
  build.primaryBaseUrl = QStringLiteral("http://public.test/api/v1");
  build.secondBaseUrl = QStringLiteral("ftp://x.test");
  const auto config = MarluneApiConfig::fromEnvironment({}, build);
  EXPECT_THAT(configUriTexts(config.baseUris()), ElementsAre("http://public.test/api/v1"));
}

TEST(MarluneApiConfigTest, CompiledSettingsAreTheBuildDefaults) {
  const auto& compiled = MarluneApiBuildSettings::compiled();
  EXPECT_EQ(compiled.primaryBaseUrl, "https://api.marlune-vpn.example/api/v1");
  EXPECT_EQ(compiled.secondBaseUrl, "https://api2.marlune-vpn.example/api/v1");
  EXPECT_THAT(configUriTexts(MarluneApiConfig::fromEnvironment({}).baseUris()),
              ElementsAre("https://api.marlune-vpn.example/api/v1",
                          "https://api2.marlune-vpn.example/api/v1"));
}

TEST(MarluneApiConfigTest, BaseUrisGetterDropsRepeats) {
  const MarluneApiConfig config(QUrl("https://a.test/x"),
                                urls({"https://b.test/x", "https://a.test/x", "https://b.test/x"}));
  EXPECT_THAT(configUriTexts(config.baseUris()), ElementsAre("https://a.test/x", "https://b.test/x"));
}

TEST(MarluneApiConfigTest, ResolveWithBaseJoinsPathsAndMergesQueries) {
  struct Case {
    const char* name;
    const char* base;
    const char* path;
    MarluneQueryParameters query;
    const char* expected;
  };
  const Case cases[] = {
      {"relative path",
       "https://api.test/api/v1",
       "/connection-sessions/42/events",
       {},
       "https://api.test/api/v1/connection-sessions/42/events"},
      {"base with trailing slash, path without leading one",
       "https://api.test/api/v1/",
       "access/summary",
       {},
       "https://api.test/api/v1/access/summary"},
      {"root base", "https://api.test/", "access/summary", {}, "https://api.test/access/summary"},
      {"base without path", "https://api.test", "/me", {}, "https://api.test/me"},
      {"port and base query stay",
       "http://127.0.0.1:8080/api?k=v",
       "/me",
       {},
       "http://127.0.0.1:8080/api/me?k=v"},
      {"given parameters; absent ones dropped",
       "https://api.test/api/v1",
       "/x",
       {{"a", QStringLiteral("1")}, {"skip", std::nullopt}, {"b", QStringLiteral("x y&z")}},
       "https://api.test/api/v1/x?a=1&b=x%20y%26z"},
      {"path query, then given ones win",
       "https://api.test/api/v1",
       "/x?a=1&b=2",
       {{"b", QStringLiteral("3")}},
       "https://api.test/api/v1/x?a=1&b=3"},
      {"an absent given value cancels the path's parameter",
       "https://api.test/api?a=0",
       "/x?a=1",
       {{"a", std::nullopt}},
       "https://api.test/api/x?a=0"},
      {"base query laid under",
       "https://api.test/api?a=0&c=5",
       "/x",
       {{"a", QStringLiteral("9")}},
       "https://api.test/api/x?a=9&c=5"},
      {"absolute URL used as it is",
       "https://api.test/api/v1",
       "https://node.test:8443/prepare?sig=a%2Bb",
       {},
       "https://node.test:8443/prepare?sig=a%2Bb"},
      {"absolute URL with merged parameters",
       "https://api.test/api/v1",
       "https://node.test/prepare?a=1",
       {{"b", QStringLiteral("2")}},
       "https://node.test/prepare?a=1&b=2"},
      {"encoded slash in the path survives",
       "https://api.test/api/v1",
       "/items/a%2Fb",
       {},
       "https://api.test/api/v1/items/a%2Fb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QUrl out = MarluneApiConfig::resolveWithBase(QUrl(QString::fromUtf8(c.base)),
                                                       QString::fromUtf8(c.path), c.query);
    EXPECT_EQ(out.toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
  }
}

TEST(MarluneApiBootstrapConfigTest, ReadsUrlsFromEndpointsThenBaseUrls) {
  const auto config = MarluneApiBootstrapConfig::fromJson(Json::parse(R"({
    "data": {"api": {
      "strategy": "ordered", "connect_timeout_ms": 1000, "failure_threshold": 2,
      "endpoints": [{"base_url": " https://x.test/api/v1/ "}, {"base_url": 5}, "https://no.test",
                    {"base_url": "http://public.test/api"}, {"url": "https://no2.test"}],
      "base_urls": ["https://x.test/api/v1", 7, "https://y.test/api/v1", "http://localhost:1/a"],
      "refresh_interval_seconds": "900",
      "request_timeout_ms": 4000
    }}})"));
  EXPECT_THAT(
      configUriTexts(config.baseUris()),
      ElementsAre("https://x.test/api/v1", "https://y.test/api/v1", "http://localhost:1/a"));
  EXPECT_EQ(config.refreshInterval(), std::optional<std::chrono::seconds>(900s));
  EXPECT_EQ(config.requestTimeout(), std::optional<std::chrono::milliseconds>(4000ms));
}

TEST(MarluneApiBootstrapConfigTest, OddShapesGiveAnEmptyConfiguration) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<const char*> urls;
  };
  const Case cases[] = {
      {"empty data object reads the top level",
       R"({"data": {}, "api": {"base_urls": ["https://top.test/api"]}})",
       {"https://top.test/api"}},
      {"data that is not an object reads the top level",
       R"({"data": [1], "api": {"base_urls": ["https://top.test/api"]}})",
       {"https://top.test/api"}},
      {"a list", R"([1, 2])", {}},
      {"a text", R"("https://x.test")", {}},
      {"null", "null", {}},
      {"api not an object", R"({"api": ["https://x.test"]})", {}},
      {"lists of the wrong type",
       R"({"api": {"endpoints": {}, "base_urls": "https://x.test"}})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = MarluneApiBootstrapConfig::fromJson(Json::parse(c.json));
    QStringList expected;
    for (const char* u : c.urls) expected.append(QString::fromUtf8(u));
    EXPECT_EQ(configUriTexts(config.baseUris()), expected);
    EXPECT_FALSE(config.refreshInterval());
    EXPECT_FALSE(config.requestTimeout());
  }
}

TEST(MarluneApiBootstrapConfigTest, DurationsMustBePositiveWholeNumbers) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"integer", 3600, 3600},
      {"text", "900", 900},
      {"text with blanks", " 900 ", 900},
      {"hexadecimal text", "0x10", 16},
      {"zero", 0, std::nullopt},
      {"negative", -5, std::nullopt},
      {"negative text", "-5", std::nullopt},
      {"unit letter", "900s", std::nullopt},
      {"fraction", 900.5, std::nullopt},
      {"whole number written as real", 3600.0, std::nullopt},
      {"boolean", true, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"list", Json::array({5}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = MarluneApiBootstrapConfig::fromJson(
        Json{{"api", {{"refresh_interval_seconds", c.value}, {"request_timeout_ms", c.value}}}});
    if (c.expected) {
      EXPECT_EQ(config.refreshInterval(), std::optional(std::chrono::seconds(*c.expected)));
      EXPECT_EQ(config.requestTimeout(), std::optional(std::chrono::milliseconds(*c.expected)));
    } else {
      EXPECT_FALSE(config.refreshInterval());
      EXPECT_FALSE(config.requestTimeout());
    }
  }

  // An interval too long for milliseconds is held at the longest one that fits.
  const auto huge = MarluneApiBootstrapConfig::fromJson(
      Json{{"api", {{"refresh_interval_seconds", std::numeric_limits<std::int64_t>::max()}}}});
  ASSERT_TRUE(huge.refreshInterval());
  const std::chrono::milliseconds asMilliseconds = *huge.refreshInterval();
  EXPECT_EQ(asMilliseconds.count() / 1000, std::numeric_limits<std::int64_t>::max() / 1000);
}

}  // namespace
