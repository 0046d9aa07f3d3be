// The catalog index kept beside the stored summary: the catalog it gives back is the one the
// whole summary maps to, and an index that is damaged, of another version or made for another
// summary gives nothing.
#include "app/api/control_plane/catalog_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "app/api/control_plane/catalog_mapper.h"
#include "catalog_test_support.h"
#include "support/same_catalog.h"

namespace cp = control_plane;

namespace {

const QString kStamp = QStringLiteral("2026-01-01T00:00:00.000Z");

#if defined(__SANITIZE_ADDRESS__)
using MallocHook = void (*)(const volatile void*, std::size_t);
using FreeHook = void (*)(const volatile void*);
extern "C" int __sanitizer_install_malloc_and_free_hooks(MallocHook onMalloc, FreeHook onFree);
std::atomic<std::size_t> largestSeen{0};
std::atomic<std::size_t> totalSeen{0};
void noteAllocation(const volatile void*, std::size_t size) {
  totalSeen.fetch_add(size, std::memory_order_relaxed);
  std::size_t seen = largestSeen.load(std::memory_order_relaxed);
  while (size > seen && !largestSeen.compare_exchange_weak(seen, size)) {
  }
}
void noteFree(const volatile void*) {}
#endif

struct Allocations {
  std::size_t largest;
  std::size_t total;
};

// The largest single allocation and the sum of all made while `run` runs, where the address sanitizer's allocator
// reports each one; nothing elsewhere. Memory reserved but never touched shows in no peak of
// resident memory, so it is counted where it is asked for.
std::optional<Allocations> allocations(const std::function<void()>& run) {
#if defined(__SANITIZE_ADDRESS__)
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
  if (installed) {
    largestSeen = 0;
    totalSeen = 0;
    run();
    return Allocations{largestSeen.load(), totalSeen.load()};
  }
#endif
  run();
  return std::nullopt;
}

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

// A stored index taken apart: its line of JSON, its texts and its run of numbers.
struct Parts {
  Json head;
  std::string texts;
  QByteArray numbers;

  static Parts of(const QByteArray& sealed) {
    const qsizetype lineEnd = sealed.indexOf('\n');
    if (lineEnd < 0) throw std::runtime_error("no line end");
    Parts parts{Json::parse(sealed.left(lineEnd).toStdString()), {}, sealed.mid(lineEnd + 1)};
    const auto textsBytes = parts.head.at("texts_bytes").get<qsizetype>();
    parts.texts = parts.numbers.left(textsBytes).toStdString();
    parts.numbers.remove(0, textsBytes);
    return parts;
  }
  // As this build stores it, with the lengths the head names.
  QByteArray text() const {
    return QByteArray::fromStdString(head.dump()) + '\n' + QByteArray::fromStdString(texts) +
           numbers;
  }
  // As a build of version 1 stored it: one JSON document, the numbers as base64.
  QByteArray olderText() const {
    Json older = Json::object();
    older["version"] = 1;
    older["summary_updated_at"] = head.at("summary_updated_at");
    older["profile_count"] = head.at("profile_count");
    older["texts"] = texts;
    older["profiles"] = numbers.toBase64().toStdString();
    older["rest"] = head.at("rest");
    return QByteArray::fromStdString(older.dump());
  }
};

TEST(CatalogIndexTest, AnIndexStoredByAnOlderBuildStillGivesTheCatalog) {
  const Json data = Json::parse(R"({"plan":"free","regions":[{"id":1}]})");
  const ControlPlaneCatalog catalog(unusualProfiles(), {}, data, QStringLiteral("x"),
                                    Json::object(), {}, false, Json::object());
  const Parts parts = Parts::of(indexOf(catalog, data));
  const auto indexed = cp::catalogFromIndex(parts.olderText(), kStamp);
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->profiles(), catalog.profiles());
  EXPECT_EQ(indexed->data(), Json::parse(R"({"plan":"free"})"));
}

// A valid index of one profile, to be damaged.
Parts validIndex() {
  const VpnProfile profile(QStringLiteral("backend-region-de"), QStringLiteral("Frankfurt"),
                           VpnProtocol::vless, QStringLiteral("DE"), QStringLiteral("Frankfurt"),
                           QStringLiteral("DE"), QString(), QStringList{QStringLiteral("backend")},
                           false, {});
  const ControlPlaneCatalog catalog({profile}, {}, Json::object(), QString(), Json::object(), {},
                                    false, Json::object());
  return Parts::of(indexOf(catalog, Json::object()));
}

// The texts changed, with the length the head names kept true.
void setTexts(Parts& index, std::string texts) {
  index.head["texts_bytes"] = static_cast<std::int64_t>(texts.size());
  index.texts = std::move(texts);
}
void setNumbers(Parts& index, QByteArray numbers) {
  index.head["profiles_bytes"] = static_cast<std::int64_t>(numbers.size());
  index.numbers = std::move(numbers);
}
// The numbers of validIndex() are one byte each: the count of its five texts and their lengths,
// then the profile's fields from here on.
constexpr int kFirstField = 6;
void setField(Parts& index, int field, char value) { index.numbers[kFirstField + field] = value; }

TEST(CatalogIndexTest, DamagedForeignOrStaleIndexesGiveNothing) {
  ASSERT_TRUE(cp::catalogFromIndex(validIndex().text(), kStamp));
  ASSERT_TRUE(cp::catalogFromIndex(validIndex().olderText(), kStamp));
  struct Case {
    const char* name;
    std::function<void(Parts&)> damage;
  };
  // Each is read in both forms, this build's and the older one.
  const Case cases[] = {
      {"made for another summary", [](Parts& i) { i.head["summary_updated_at"] = "2026-01-02"; }},
      {"a text short", [](Parts& i) { setTexts(i, i.texts.substr(1)); }},
      {"a text long", [](Parts& i) { setTexts(i, i.texts + "x"); }},
      {"one profile more", [](Parts& i) { i.head["profile_count"] = 2; }},
      {"one profile fewer", [](Parts& i) { i.head["profile_count"] = 0; }},
      {"negative count", [](Parts& i) { i.head["profile_count"] = -1; }},
      {"rest not an object", [](Parts& i) { i.head["rest"] = Json::array(); }},
      {"rest wrapping data", [](Parts& i) { i.head["rest"]["data"] = Json::object(); }},
      {"numbers cut short", [](Parts& i) { setNumbers(i, i.numbers.chopped(1)); }},
      {"a number left open", [](Parts& i) { setNumbers(i, i.numbers + "\x80"); }},
      {"a number of six bytes",
       [](Parts& i) { setNumbers(i, i.numbers.chopped(1) + "\x81\x81\x81\x81\x81\x01"); }},
      {"protocol beyond the list", [](Parts& i) { setField(i, 2, 9); }},
      {"premium neither 0 nor 1", [](Parts& i) { setField(i, 7, 2); }},
      {"DNS policy text beyond the table", [](Parts& i) { setField(i, 8, 7); }},
      {"more tags than numbers", [](Parts& i) { setField(i, 11, 0x7f); }},
      {"a text number beyond the table",
       [](Parts& i) {
         // The last number is the profile's one tag.
         setNumbers(i, i.numbers.chopped(1) + "\x7f");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts index = validIndex();
    c.damage(index);
    EXPECT_EQ(cp::catalogFromIndex(index.text(), kStamp), std::nullopt);
    EXPECT_EQ(cp::catalogFromIndex(index.olderText(), kStamp), std::nullopt);
  }
  // What only one of the two forms can get wrong.
  const struct {
    const char* name;
    std::function<QByteArray(Parts&)> damaged;
  } forms[] = {
      {"another version",
       [](Parts& i) {
         i.head["version"] = cp::kCatalogIndexVersion + 1;
         return i.text();
       }},
      {"version as text",
       [](Parts& i) {
         i.head["version"] = "2";
         return i.text();
       }},
      {"texts longer than the document",
       [](Parts& i) {
         i.head["texts_bytes"] = 1 << 20;
         return i.text();
       }},
      {"numbers shorter than named",
       [](Parts& i) {
         i.head["profiles_bytes"] = i.numbers.size() + 1;
         return i.text();
       }},
      {"a length as text",
       [](Parts& i) {
         i.head["texts_bytes"] = std::to_string(i.texts.size());
         return i.text();
       }},
      {"no line end", [](Parts& i) { return QByteArray::fromStdString(i.head.dump()); }},
      {"older form with a line end", [](Parts& i) { return i.olderText() + '\n'; }},
      {"older form without texts",
       [](Parts& i) {
         Json older = Json::parse(i.olderText().toStdString());
         older.erase("texts");
         return QByteArray::fromStdString(older.dump());
       }},
      {"older form with texts as a list",
       [](Parts& i) {
         Json older = Json::parse(i.olderText().toStdString());
         older["texts"] = Json::array();
         return QByteArray::fromStdString(older.dump());
       }},
      {"older form with numbers not base64",
       [](Parts& i) {
         Json older = Json::parse(i.olderText().toStdString());
         older["profiles"] = "@@@@";
         return QByteArray::fromStdString(older.dump());
       }},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    Parts index = validIndex();
    EXPECT_EQ(cp::catalogFromIndex(f.damaged(index), kStamp), std::nullopt);
  }
  for (const char* text : {"", "not json", "[]", "{\"version\":1}", "{\"version\":2}\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cp::catalogFromIndex(text, kStamp), std::nullopt);
  }
}

// A count is all a damaged file needs to name millions of profiles; reading it must not set
// aside room for them (hundreds of megabytes) before the numbers run out.
TEST(CatalogIndexTest, ADamagedCountSetsAsideNoRoomForProfilesThatAreNotThere) {
  const struct {
    const char* name;
    std::int64_t count;
  } kCounts[] = {
      {"a million", 1 << 20},
      {"past what 32 bits hold", std::int64_t{1} << 40},
  };
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.name);
    Parts index = validIndex();
    index.head["profile_count"] = c.count;
    for (const QByteArray& text : {index.text(), index.olderText()}) {
      std::optional<std::optional<ControlPlaneCatalog>> read;
      const auto seen = allocations([&] { read = cp::catalogFromIndex(text, kStamp); });
      EXPECT_EQ(*read, std::nullopt);
      if (!seen) GTEST_SKIP() << "allocations are seen only under the address sanitizer";
      EXPECT_LT(seen->largest, 64u * 1024);
    }
  }
}

// The index held in a buffer of its exact size, with no terminating zero after it, as a file
// read into memory may be: a read past its end is one the address sanitizer sees.
class ExactBuffer {
 public:
  explicit ExactBuffer(const QByteArray& text)
      : bytes_(std::make_unique<char[]>(static_cast<std::size_t>(text.size()))) {
    std::copy(text.begin(), text.end(), bytes_.get());
    view_ = QByteArray::fromRawData(bytes_.get(), text.size());
  }
  const QByteArray& view() const { return view_; }

 private:
  std::unique_ptr<char[]> bytes_;
  QByteArray view_;
};

TEST(CatalogIndexTest, NumbersThatRunToTheBuffersEndAreReadWithinIt) {
  // validIndex()'s last number is its one tag, in the buffer's last byte.
  {
    const ExactBuffer exact(validIndex().text());
    const auto read = cp::catalogFromIndex(exact.view(), kStamp);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->profiles().size(), 1u);
    EXPECT_EQ(read->profiles()[0].tags(), QStringList{QStringLiteral("backend")});
  }
  const struct {
    const char* name;
    std::function<QByteArray(Parts&)> damaged;
  } cases[] = {
      {"a tag count past the end",
       [](Parts& i) {
         setField(i, 11, 2);
         return i.text();
       }},
      {"the last number left open",
       [](Parts& i) {
         setNumbers(i, i.numbers.chopped(1) + "\x81");
         return i.text();
       }},
      {"the last number one byte short",
       [](Parts& i) {
         setNumbers(i, i.numbers.chopped(1));
         return i.text();
       }},
      {"the file one byte short", [](Parts& i) { return i.text().chopped(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts index = validIndex();
    const ExactBuffer exact(c.damaged(index));
    EXPECT_EQ(cp::catalogFromIndex(exact.view(), kStamp), std::nullopt);
  }
}

// Each number written in five bytes, the most one takes: the same values, a longer run.
QByteArray widened(const QByteArray& numbers) {
  QByteArray out;
  std::uint64_t n = 0;
  int shift = 0;
  for (const char c : numbers) {
    const auto byte = static_cast<unsigned char>(c);
    n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    shift += 7;
    if (byte & 0x80) continue;
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>(((n >> (7 * i)) & 0x7f) | 0x80));
    out.append(static_cast<char>(n >> 28));
    n = 0;
    shift = 0;
  }
  return out;
}

// The run of numbers is read in the index itself: a longer run of the same numbers costs no
// more memory.
TEST(CatalogIndexTest, TheNumbersAreReadWithoutACopy) {
  const Json data = Json::parse(R"({"plan":"free"})");
  const ControlPlaneCatalog catalog(unusualProfiles(), {}, data, QStringLiteral("x"),
                                    Json::object(), {}, false, Json::object());
  const QByteArray narrow = indexOf(catalog, data);
  Parts parts = Parts::of(narrow);
  setNumbers(parts, widened(parts.numbers));
  const QByteArray wide = parts.text();
  ASSERT_GT(wide.size() - narrow.size(), 10000);
  std::size_t totals[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::optional<ControlPlaneCatalog> read;
    const auto seen =
        allocations([&] { read = cp::catalogFromIndex(i == 0 ? narrow : wide, kStamp); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->profiles(), catalog.profiles());
    if (!seen) GTEST_SKIP() << "allocations are seen only under the address sanitizer";
    totals[i] = seen->total;
  }
  // The head's line is copied to be parsed: its lengths are a few digits longer.
  EXPECT_LT(totals[1], totals[0] + 256);
}

}  // namespace
