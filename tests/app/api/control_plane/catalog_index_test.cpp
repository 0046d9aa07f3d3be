// The catalog index kept beside the stored summary: the catalog it gives back is the one the
// whole summary maps to, and an index that is damaged, of another version or made for another
// summary gives nothing.
#include "app/api/control_plane/catalog_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/api/control_plane/catalog_mapper.h"
#include "catalog_test_support.h"
#include "support/same_catalog.h"

namespace cp = control_plane;

namespace {

const QString kStamp = QStringLiteral("2026-01-01T00:00:00.000Z");

QByteArray indexOf(const ControlPlaneCatalog& catalog, const Json& data,
                   const QString& stamp = kStamp) {
  auto index = cp::catalogIndex(catalog, data);
  if (!index) throw std::runtime_error("no index made");
  return cp::sealedCatalogIndex(std::move(*index), stamp);
}

TEST(CatalogIndexTest, GivesTheCatalogTheStoredSummaryMapsTo) {
  const Json answer = catalog_test::loadFixture("access_summary.json");
  const Json& data = answer.at("data");
  const auto indexed = cp::catalogFromIndex(indexOf(cp::catalogFromSummary(answer), data), kStamp);

  ASSERT_TRUE(indexed);
  const ControlPlaneCatalog full = cp::catalogFromSummary(data, true);
  ASSERT_EQ(full.profiles().size(), 6u);
  expectSameCatalog(*indexed, full);
  // Only the location lists are left out of the data it keeps.
  Json rest = data;
  rest.erase("regions");
  rest.erase("servers");
  EXPECT_EQ(indexed->data(), rest);
}

// Profiles as a mapper never makes them, so that every field and form of the codec is crossed:
// each protocol, premium, a configuration, DNS servers and policy texts, texts beyond ASCII and
// with JSON's special characters, and enough different texts for numbers of several bytes.
std::vector<VpnProfile> unusualProfiles() {
  std::vector<VpnProfile> out;
  int n = 0;
  for (const VpnProtocol protocol : kAllVpnProtocols) {
    out.emplace_back(QStringLiteral("p-%1").arg(n), QStringLiteral("Zürich \"quoted\"\n\t\\"),
                     protocol, QStringLiteral("CH"), QString(), QStringLiteral("🇨🇭"),
                     n % 2 ? QStringLiteral("[Interface]\nPrivateKey = x") : QString(),
                     QStringList{QStringLiteral("backend"), QString(), QStringLiteral("k:v:w")},
                     n % 2 == 0, QStringList{QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")},
                     n % 3 ? std::optional<QString>(QStringLiteral("family")) : std::nullopt,
                     n % 3 == 1 ? std::optional<QString>(QString()) : std::nullopt);
    ++n;
  }
  for (int i = 0; i < 20000; i += 97) {
    out.emplace_back(QStringLiteral("many-%1").arg(i), QStringLiteral("n%1").arg(i),
                     VpnProtocol::wireGuard, QString(), QString(), QString(), QString(),
                     QStringList{QStringLiteral("t:%1").arg(i), QStringLiteral("u:%1").arg(i)},
                     false, QStringList{});
  }
  return out;
}

TEST(CatalogIndexTest, EveryProfileFieldComesBackAsItWas) {
  const Json data = Json::parse(R"({"plan":"free","regions":[{"id":1}]})");
  const ControlPlaneCatalog catalog(unusualProfiles(), {}, data, QStringLiteral("x"),
                                    Json::object(), {}, false, Json::object());
  const auto indexed = cp::catalogFromIndex(indexOf(catalog, data), kStamp);
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->profiles(), catalog.profiles());
  EXPECT_TRUE(indexed->isStale());
}

TEST(CatalogIndexTest, NoIndexForStoredDataThatWrapsAnotherData) {
  // Read back, such data maps through its inner "data": the answer's catalog is not the stored
  // one's.
  for (const char* data : {R"({"data":{"regions":[]}})", R"({"data":[{"id":1}]})"}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(cp::catalogIndex(ControlPlaneCatalog::empty(), Json::parse(data)), std::nullopt);
  }
}

// A valid index of one profile, as a document to be damaged.
Json validIndex() {
  const VpnProfile profile(QStringLiteral("backend-region-de"), QStringLiteral("Frankfurt"),
                           VpnProtocol::vless, QStringLiteral("DE"), QStringLiteral("Frankfurt"),
                           QStringLiteral("DE"), QString(), QStringList{QStringLiteral("backend")},
                           false, {});
  const ControlPlaneCatalog catalog({profile}, {}, Json::object(), QString(), Json::object(), {},
                                    false, Json::object());
  return Json::parse(indexOf(catalog, Json::object()).toStdString());
}

QByteArray packedBytes(const Json& index) {
  return QByteArray::fromBase64(QByteArray::fromStdString(index.at("profiles").get<std::string>()));
}
void setPacked(Json& index, const QByteArray& bytes) {
  index["profiles"] = bytes.toBase64().toStdString();
}
// The numbers of validIndex() are one byte each: the count of its five texts and their lengths,
// then the profile's fields from here on.
constexpr int kFirstField = 6;
void setField(Json& index, int field, char value) {
  QByteArray bytes = packedBytes(index);
  bytes[kFirstField + field] = value;
  setPacked(index, bytes);
}

TEST(CatalogIndexTest, DamagedForeignOrStaleIndexesGiveNothing) {
  ASSERT_TRUE(cp::catalogFromIndex(QByteArray::fromStdString(validIndex().dump()), kStamp));
  struct Case {
    const char* name;
    std::function<void(Json&)> damage;
  };
  const Case cases[] = {
      {"made for another summary", [](Json& i) { i["summary_updated_at"] = "2026-01-02"; }},
      {"another version", [](Json& i) { i["version"] = cp::kCatalogIndexVersion + 1; }},
      {"version as text", [](Json& i) { i["version"] = "1"; }},
      {"no texts", [](Json& i) { i.erase("texts"); }},
      {"texts as a list", [](Json& i) { i["texts"] = Json::array(); }},
      {"a text short", [](Json& i) { i["texts"] = i["texts"].get<std::string>().substr(1); }},
      {"a text long", [](Json& i) { i["texts"] = i["texts"].get<std::string>() + "x"; }},
      {"profiles not base64", [](Json& i) { i["profiles"] = "@@@@"; }},
      {"one profile more", [](Json& i) { i["profile_count"] = 2; }},
      {"one profile fewer", [](Json& i) { i["profile_count"] = 0; }},
      {"negative count", [](Json& i) { i["profile_count"] = -1; }},
      {"rest not an object", [](Json& i) { i["rest"] = Json::array(); }},
      {"rest wrapping data", [](Json& i) { i["rest"]["data"] = Json::object(); }},
      {"numbers cut short", [](Json& i) { setPacked(i, packedBytes(i).chopped(1)); }},
      {"a number left open", [](Json& i) { setPacked(i, packedBytes(i) + "\x80"); }},
      {"a number of six bytes",
       [](Json& i) { setPacked(i, packedBytes(i).chopped(1) + "\x81\x81\x81\x81\x81\x01"); }},
      {"protocol beyond the list", [](Json& i) { setField(i, 2, 9); }},
      {"premium neither 0 nor 1", [](Json& i) { setField(i, 7, 2); }},
      {"DNS policy text beyond the table", [](Json& i) { setField(i, 8, 7); }},
      {"more tags than numbers", [](Json& i) { setField(i, 11, 0x7f); }},
      {"a text number beyond the table",
       [](Json& i) {
         // The last number is the profile's one tag.
         setPacked(i, packedBytes(i).chopped(1) + "\x7f");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json index = validIndex();
    c.damage(index);
    EXPECT_EQ(cp::catalogFromIndex(QByteArray::fromStdString(index.dump()), kStamp), std::nullopt);
  }
  for (const char* text : {"", "not json", "[]", "{\"version\":1}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cp::catalogFromIndex(text, kStamp), std::nullopt);
  }
}

}  // namespace
