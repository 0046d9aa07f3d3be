// The location list's rules: rows with their folded exact servers and keys, the category and
// search filter, and the category chips.
#include "app/ui/locations/server_location_groups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/home_profile_helpers.h"
#include "server_fixtures.h"

namespace ui {
// Google Test finds this overload by argument-dependent lookup, so it must stay in namespace ui;
// with it, a failed ElementsAreArray on category chips prints each chip as its slug and quoted
// label.
void PrintTo(const ServerCategoryFilter& c, std::ostream* os) {
  *os << c.slug.toStdString() << " \"" << c.label.toStdString() << '"';
}
}  // namespace ui

namespace {

using ::testing::ElementsAreArray;
using namespace ui::testing;
namespace t = profile_tags;

// "key = own id [exact ids]", one per row, so a table states whole results.
std::vector<std::string> describe(const std::vector<ui::ServerLocationGroup>& rows) {
  // Builds one string per row, in row order: the key, " = ", the id of the row's own server, then
  // the ids of its exact servers in brackets, joined by commas. A Germany entry "de" with de-2
  // then de-1 folded under it gives "slug:de = de [de-2,de-1]", and a row with no exact servers
  // ends in "[]".
  std::vector<std::string> out;
  for (const auto& row : rows) {
    QStringList exact;
    for (const auto& s : row.exactServers()) exact << s.profile().id();
    out.push_back((row.key() + QStringLiteral(" = ") + row.server().profile().id() +
                   QStringLiteral(" [") + exact.join(QLatin1Char(',')) + QLatin1Char(']'))
                      .toStdString());
  }
  return out;
}

// Turns a UTF-8 literal into a QString, which keeps the table rows short.
QString q(const char* text) { return QString::fromUtf8(text); }

// One table row: the name becomes the scoped trace of any failure, and expected is the describe()
// output for the whole result, in order.
struct GroupCase {
  const char* name;
  std::vector<VpnServer> servers;
  std::vector<std::string> expected;
};

TEST(GroupServersByLocationTest, FoldsExactServersUnderTheirRegionRow) {
  // The expected values fix the key rule. A region slug tag gives "slug:" and wins over the id,
  // even when the slug is empty. A region id alone gives "id:". With neither, the key is
  // "profile:" plus the profile id, and nothing folds under it. Only the location kind "server"
  // marks an exact server. It joins the first row with its key, and a repeated id is dropped. An
  // exact server whose region has no row becomes its own row, after every location row.
  const GroupCase cases[] = {
      {"an empty list gives no rows", {}, {}},
      {"exact servers join their region's row, in list order",
       {location(q("de"), q("Germany"), q("de")), exactServer(q("de-2"), q("Berlin 2"), q("de")),
        location(q("fr"), q("France"), q("fr")), exactServer(q("de-1"), q("Berlin 1"), q("de"))},
       {"slug:de = de [de-2,de-1]", "slug:fr = fr []"}},
      {"an exact server listed twice shows once",
       {location(q("de"), q("Germany"), q("de")), exactServer(q("de-1"), q("Berlin 1"), q("de")),
        exactServer(q("de-1"), q("Berlin 1"), q("de"))},
       {"slug:de = de [de-1]"}},
      {"no region tags: the profile key, and no exact servers under it",
       {makeServer(q("imported"), {}), exactServer(q("x-1"), q("X 1"), q("x")),
        makeServer(q("e-bare"), {tag(t::kLocationKind, q("server"))})},
       {"profile:imported = imported []", "slug:x = x-1 []", "profile:e-bare = e-bare []"}},
      {"an unlisted region stands alone after every location row",
       {exactServer(q("nl-1"), q("Amsterdam 1"), q("nl")), location(q("de"), q("Germany"), q("de")),
        location(q("fr"), q("France"), q("fr"))},
       {"slug:de = de []", "slug:fr = fr []", "slug:nl = nl-1 []"}},
      {"two exact servers of one unlisted region are two rows with one key; a repeat is dropped",
       {exactServer(q("nl-1"), q("A1"), q("nl")), exactServer(q("nl-2"), q("A2"), q("nl")),
        exactServer(q("nl-1"), q("A1"), q("nl"))},
       {"slug:nl = nl-1 []", "slug:nl = nl-2 []"}},
      {"the region id when there is no slug",
       {makeServer(q("loc"), {tag(t::kRegionId, q("7"))}),
        makeServer(q("srv"), {tag(t::kLocationKind, q("server")), tag(t::kRegionId, q("7"))})},
       {"id:7 = loc [srv]"}},
      {"the slug wins over the id",
       {makeServer(q("loc"), {tag(t::kRegionId, q("7")), tag(t::kRegionSlug, q("de"))}),
        makeServer(q("srv"), {tag(t::kLocationKind, q("server")), tag(t::kRegionSlug, q("de")),
                              tag(t::kRegionId, q("9"))})},
       {"slug:de = loc [srv]"}},
      {"an empty slug still counts as present",
       {makeServer(q("loc"), {tag(t::kRegionSlug, {}), tag(t::kRegionId, q("7"))}),
        makeServer(q("srv"), {tag(t::kLocationKind, q("server")), tag(t::kRegionSlug, {})})},
       {"slug: = loc [srv]"}},
      {"two entries with one key are two rows; exact servers join the first",
       {location(q("de-a"), q("Germany"), q("de")), location(q("de-b"), q("Germany"), q("de")),
        exactServer(q("de-1"), q("Berlin 1"), q("de"))},
       {"slug:de = de-a [de-1]", "slug:de = de-b []"}},
      {"the first tag of a key counts, and a longer key with the same start is another key",
       {makeServer(q("loc"), {tag(t::kRegionSlug, q("de")), tag(t::kRegionSlug, q("fr"))}),
        makeServer(q("srv"),
                   {tag(t::kLocationKind, q("server")), tag(t::kLocationKind, q("city")),
                    QString(t::kRegionSlug) + q("-old:fr"), tag(t::kRegionSlug, q("de"))}),
        makeServer(q("not-exact"),
                   {QString(t::kLocationKind) + q("s:server"), tag(t::kRegionSlug, q("de"))})},
       {"slug:de = loc [srv]", "slug:de = not-exact []"}},
      {"any other kind is a location entry",
       {makeServer(q("city"), {tag(t::kLocationKind, q("city")), tag(t::kRegionSlug, q("de"))}),
        makeServer(q("srv"), {tag(t::kLocationKind, q("server")), tag(t::kRegionSlug, q("de"))})},
       {"slug:de = city [srv]"}},
      {"keys that share the region and location keys' start are not them",
       {makeServer(q("loc"), {tag(t::kRegionName, q("de")), tag(t::kLocationName, q("server"))}),
        makeServer(q("srv"), {tag(t::kLocationKind, q("server")), tag(t::kRegionCity, q("de"))})},
       {"profile:loc = loc []", "profile:srv = srv []"}},
  };
  // SCOPED_TRACE adds the case name to every failure reported during this pass of the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(describe(ui::groupServersByLocation(c.servers)), ElementsAreArray(c.expected));
  }
}

// The browser keeps the plan while only health and latency change: applied to such a list, the
// rows hold its entries, not the ones the plan was made from.
TEST(GroupServersByLocationTest, APlanHoldsForEntriesSharingItsProfiles) {
  // de-1 is listed twice, and only the first copy carries a category. nl-1 has no location row, so
  // it stands alone.
  const std::vector<VpnServer> servers = {
      location(q("de"), q("Germany"), q("de"), {category(q("tv"))}),
      exactServer(q("de-1"), q("Berlin 1"), q("de"), {category(q("p2p"))}),
      exactServer(q("nl-1"), q("Amsterdam 1"), q("nl")),
      exactServer(q("de-1"), q("Berlin 1"), q("de")),
  };
  // The plan is made once, from the original entries.
  const ui::ServerLocationPlan plan = ui::planServerLocations(servers);
  std::vector<VpnServer> probed;
  // Each entry is copied with only its health changed, so the profiles match the ones the plan was
  // made from.
  for (const VpnServer& s : servers) probed.push_back(s.copyWith(ServerHealthStatus::checking));
  const auto rows = ui::groupsOfPlan(plan, probed);
  // The layout must equal a fresh grouping of the original list. The checks below show that the
  // rows hold the probed copies, all in the checking state.
  EXPECT_THAT(describe(rows), ElementsAreArray(describe(ui::groupServersByLocation(servers))));
  EXPECT_THAT(describe(rows), ElementsAreArray({"slug:de = de [de-1]", "slug:nl = nl-1 []"}));
  for (const auto& row : rows) {
    EXPECT_EQ(row.server().healthStatus(), ServerHealthStatus::checking);
    for (const auto& exact : row.exactServers()) {
      EXPECT_EQ(exact.healthStatus(), ServerHealthStatus::checking);
    }
  }
  // The plan also carries the category chips, which must match those computed from the original
  // list.
  EXPECT_THAT(plan.categories, ElementsAreArray(ui::serverCategories(servers)));
}

// A category of nullopt means no chip is chosen, and an empty query means no search.
struct FilterCase {
  const char* name;
  std::optional<QString> category;
  QString query;
  std::vector<std::string> expected;
};

TEST(FilterServerLocationGroupsTest, KeepsMatchingRowsAndTheirMatchingExactServers) {
  // Only de-2 and fr-1 carry p2p, and only the Germany entry carries streaming. "home" has no
  // region tags, so its row key is "profile:home"; its city and country are Oslo and Norway.
  const std::vector<VpnServer> servers = {
      location(q("de"), q("Germany"), q("de"), {category(q("streaming"))}),
      exactServer(q("de-1"), q("Berlin Alpha"), q("de")),
      exactServer(q("de-2"), q("Munich Beta"), q("de"), {category(q("p2p"))}),
      location(q("fr"), q("France"), q("fr")),
      exactServer(q("fr-1"), q("Paris Gamma"), q("fr"), {category(q("p2p"))}),
      makeServer(q("home"), {}, q("Oslo"), q("Norway")),
  };
  // Grouped once. Every case filters these same rows, so each result must not depend on the cases
  // before it.
  const auto rows = ui::groupServersByLocation(servers);
  // The expected results show the rules. The query is trimmed and matched without regard to case:
  // "  MUNICH " finds Munich Beta. The category test is case-sensitive. A match on the row's own
  // entry keeps all its exact servers, while a match only on exact servers keeps just those under
  // the row.
  const FilterCase cases[] = {
      {"nothing chosen keeps every row whole",
       std::nullopt,
       {},
       {"slug:de = de [de-1,de-2]", "slug:fr = fr [fr-1]", "profile:home = home []"}},
      {"blanks only filter nothing",
       std::nullopt,
       q("   "),
       {"slug:de = de [de-1,de-2]", "slug:fr = fr [fr-1]", "profile:home = home []"}},
      {"a location's name keeps it with all its exact servers",
       std::nullopt,
       q("germ"),
       {"slug:de = de [de-1,de-2]"}},
      {"one exact server's name keeps its row with only that server",
       std::nullopt,
       q("  MUNICH "),
       {"slug:de = de [de-2]"}},
      {"city and country are searched, across the blank between them",
       std::nullopt,
       q("oslo norway"),
       {"profile:home = home []"}},
      {"a search that matches nothing", std::nullopt, q("atlantis"), {}},
      {"a category on the entry keeps the row whole",
       q("streaming"),
       {},
       {"slug:de = de [de-1,de-2]"}},
      {"a category held only by exact servers keeps the rows with only those",
       q("p2p"),
       {},
       {"slug:de = de [de-2]", "slug:fr = fr [fr-1]"}},
      {"the category test is case-sensitive", q("P2P"), {}, {}},
      {"category and search together", q("p2p"), q("paris"), {"slug:fr = fr [fr-1]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(describe(ui::filterServerLocationGroups(rows, c.category, c.query)),
                ElementsAreArray(c.expected));
  }
}

// expected is the full list of {slug, label} chips, in the order returned.
struct CategoryCase {
  const char* name;
  std::vector<VpnServer> servers;
  std::vector<ui::ServerCategoryFilter> expected;
};

TEST(ServerCategoriesTest, OneChipPerSlugSortedByLabel) {
  // Chips are sorted by label in UTF-16 code-unit order, so 'Z' (0x5A) comes before 'a' (0x61).
  // The label comes from the first server that carries the slug, and a slug with no name is
  // labelled by the slug itself. Tags on exact servers count as well.
  const CategoryCase cases[] = {
      {"no servers, no categories", {}, {}},
      {"a slug without a name is labelled by the slug",
       {makeServer(q("a"),
                   {category(q("streaming")), category(q("p2p")), categoryName(q("Streaming"))})},
       {{q("streaming"), q("Streaming")}, {q("p2p"), q("p2p")}}},
      {"the first server with a slug fixes its label",
       {makeServer(q("a"), {category(q("tv")), categoryName(q("TV"))}),
        makeServer(q("b"), {category(q("tv")), categoryName(q("Television"))})},
       {{q("tv"), q("TV")}}},
      {"code-unit order puts Zeta before alpha",
       {makeServer(q("a"), {category(q("a")), categoryName(q("alpha"))}),
        makeServer(q("b"), {category(q("z")), categoryName(q("Zeta"))})},
       {{q("z"), q("Zeta")}, {q("a"), q("alpha")}}},
      {"an empty slug or name is none, and a longer key with the same start is another key",
       {makeServer(q("a"), {category({}), categoryName({}), category(q("tv")),
                            QString(t::kCategorySlug) + q("s:x"), categoryName(q("TV"))})},
       {{q("tv"), q("TV")}}},
      {"categories carried only by exact servers count",
       {location(q("de"), q("Germany"), q("de")),
        exactServer(q("de-1"), q("Berlin"), q("de"), {category(q("gaming"))})},
       {{q("gaming"), q("gaming")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ui::serverCategories(c.servers), ElementsAreArray(c.expected));
  }
}

// The tag reader the rules above run over every tag of a large catalog.
TEST(ValueOfTagTest, ReadsTheValueOfExactlyThatKey) {
  // nullopt means the tag is not one of this key. An empty QString means the key is present with
  // an empty value.
  struct Case {
    const char* name;
    QString tag;
    std::optional<QString> expected;
  };
  // The key is Latin-1 while the tags are UTF-16. The case past Latin-1 below requires whole code
  // units to match, not only their low bytes.
  const QLatin1String key("region_slug");
  const Case cases[] = {
      {"the value after the colon", q("region_slug:de-fra"), q("de-fra")},
      {"an empty value is a value", q("region_slug:"), QString()},
      {"a colon in the value stays", q("region_slug:a:b"), q("a:b")},
      {"the key alone is no tag of it", q("region_slug"), std::nullopt},
      {"a longer key with the same start", q("region_slugs:x"), std::nullopt},
      {"a shorter text", q("region"), std::nullopt},
      {"the last letter differs", q("region_slog:x"), std::nullopt},
      {"the first letter differs", q("pegion_slug:x"), std::nullopt},
      {"a letter's case differs", q("Region_slug:x"), std::nullopt},
      // U+0167 shares its low byte with 'g'.
      {"a character past Latin-1 with a key letter's low byte", q("re\u0167ion_slug:x"),
       std::nullopt},
      {"a bare word", q("recommended"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The returned value is turned into a QString with toString() before it is compared.
    const auto value = home::valueOfTag(c.tag, key);
    // An ASSERT here ends the whole test at the first mismatch, skipping the later cases, so that
    // the dereference below only runs when a value exists.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      EXPECT_EQ(value->toString(), *c.expected);
    }
  }
}

}  // namespace
