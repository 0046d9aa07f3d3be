// Reading the help-center document: defaults for missing or mistyped members, the stable sort
// by sort order, the lenient lists and the search test.
#include "app/api/help_center/help_center_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

Json parseContent(const char* text) { return common::parseJson(QByteArray(text)); }

std::vector<std::string> ids(const std::vector<HelpCenterArticle>& articles) {
  std::vector<std::string> out;
  for (const auto& a : articles) out.push_back(a.id().toStdString());
  return out;
}

TEST(HelpCenterContentTest, MissingMembersTakeTheirDefaults) {
  const auto content = HelpCenterContent::fromJson(parseContent(R"({
    "title": "Help", "content_version": 3, "locale": "en",
    "categories": [{}],
    "articles": [{"body": [{}]}]
  })"));
  EXPECT_EQ(content.support().issueReportEntry(), "Use Report Issue if you need support.");
  EXPECT_EQ(content.support().privacyNote(), "Diagnostics are sanitized before sending.");

  ASSERT_EQ(content.categories().size(), 1u);
  const auto& category = content.categories()[0];
  EXPECT_EQ(category.id(), "");
  EXPECT_EQ(category.title(), "Help");
  EXPECT_EQ(category.icon(), "help");
  EXPECT_EQ(category.sortOrder(), 0);

  ASSERT_EQ(content.articles().size(), 1u);
  const auto& article = content.articles()[0];
  EXPECT_EQ(article.id(), "");
  EXPECT_EQ(article.categoryId(), "");
  EXPECT_EQ(article.title(), "Untitled article");
  EXPECT_EQ(article.summary(), "");
  EXPECT_THAT(article.tags(), IsEmpty());
  EXPECT_THAT(article.relatedIds(), IsEmpty());
  ASSERT_EQ(article.body().size(), 1u);
  EXPECT_EQ(article.body()[0].type(), "paragraph");
  EXPECT_EQ(article.body()[0].text(), "");
  EXPECT_THAT(article.body()[0].items(), IsEmpty());

  // Not an object at all, or members of the wrong kind: still the defaults, never an error.
  for (const char* odd : {R"([1, 2])", R"("text")",
                          R"({"support": "x", "categories": {"a": 1}, "articles": [3, "a"]})"}) {
    SCOPED_TRACE(odd);
    const auto c = HelpCenterContent::fromJson(parseContent(odd));
    EXPECT_EQ(c.support().privacyNote(), "Diagnostics are sanitized before sending.");
    EXPECT_THAT(c.categories(), IsEmpty());
    EXPECT_THAT(c.articles(), IsEmpty());
  }
}

TEST(HelpCenterContentTest, GivenMembersAreReadLenientlyAndBlanksCountAsMissing) {
  const auto content = HelpCenterContent::fromJson(parseContent(R"({
    "support": {"issue_report_entry": "  Write to us.  ", "privacy_note": "   ",
                "preferred_log_window_minutes": 30},
    "categories": [{"id": 7, "title": " Connecting ", "icon": "wifi", "sort_order": "2",
                    "description": "ignored"}],
    "articles": [{
      "id": "a1", "category_id": "c1", "title": "  ", "summary": " Why it drops ",
      "tags": [" vpn ", "", "   ", 5, null, {"x": 1}, "Kill switch"],
      "related_article_ids": "a2",
      "sort_order": 1.5,
      "platforms": ["windows"],
      "body": [
        {"type": "list", "text": " Steps ", "tone": "info",
         "items": ["  keep blanks  ", 42, {"text": "step", "href": "x"}, null, ["nested"]]},
        "not a block",
        {"type": " ", "items": "not a list"}
      ]
    }]
  })"));
  EXPECT_EQ(content.support().issueReportEntry(), "Write to us.");
  EXPECT_EQ(content.support().privacyNote(), "Diagnostics are sanitized before sending.");

  const auto& category = content.categories().at(0);
  EXPECT_EQ(category.id(), "7");
  EXPECT_EQ(category.title(), "Connecting");
  EXPECT_EQ(category.icon(), "wifi");
  EXPECT_EQ(category.sortOrder(), 2);

  const auto& article = content.articles().at(0);
  EXPECT_EQ(article.title(), "Untitled article");
  EXPECT_EQ(article.summary(), "Why it drops");
  EXPECT_THAT(article.tags(), ElementsAre("vpn", "5", "Kill switch"));
  EXPECT_THAT(article.relatedIds(), IsEmpty());  // a single text is not a list
  EXPECT_EQ(article.sortOrder(), 0);             // a fraction is no integer
  EXPECT_THAT(HelpCenterArticle::fromJson(parseContent(R"({"tags": "vpn"})")).tags(), IsEmpty());
  ASSERT_EQ(article.body().size(), 2u);
  const auto& list = article.body()[0];
  EXPECT_EQ(list.type(), "list");
  EXPECT_EQ(list.text(), "Steps");
  EXPECT_THAT(list.items(),
              ElementsAre(Json("  keep blanks  "), parseContent(R"({"text":"step","href":"x"})")));
  EXPECT_EQ(article.body()[1].type(), "paragraph");
  EXPECT_THAT(article.body()[1].items(), IsEmpty());
}

TEST(HelpCenterContentTest, CategoriesAndArticlesSortStablyBySortOrder) {
  const auto content = HelpCenterContent::fromJson(parseContent(R"({
    "categories": [{"id": "late", "sort_order": 9}, {"id": "none"}, {"id": "first", "sort_order": -1},
                   {"id": "zero", "sort_order": 0}],
    "articles": [{"id": "three", "sort_order": 3}, {"id": "one-a", "sort_order": 1},
                 {"id": "one-b", "sort_order": "1"}, {"id": "two", "sort_order": 2}]
  })"));
  EXPECT_THAT(ids(content.articles()), ElementsAre("one-a", "one-b", "two", "three"));
  std::vector<std::string> categoryIds;
  for (const auto& c : content.categories()) categoryIds.push_back(c.id().toStdString());
  EXPECT_THAT(categoryIds, ElementsAre("first", "none", "zero", "late"));

  // Long enough that a sort which is not stable would reorder equal orders.
  Json many = Json::array();
  std::vector<std::string> expected;
  for (int order = 0; order < 3; ++order) {
    for (int i = 0; i < 40; ++i) {
      if ((i * 7) % 3 == order) expected.push_back("a" + std::to_string(i));
    }
  }
  for (int i = 0; i < 40; ++i) {
    many.push_back(Json{{"id", "a" + std::to_string(i)}, {"sort_order", (i * 7) % 3}});
  }
  Json document = Json::object();
  document["articles"] = many;
  EXPECT_EQ(ids(HelpCenterContent::fromJson(document).articles()), expected);
}

TEST(HelpCenterContentTest, SearchMatchesTitleSummaryOrTagsIgnoringCase) {
  const auto article = HelpCenterArticle::fromJson(parseContent(R"({
    "title": "Fixing Slow Connections", "summary": "When the vpn feels sluggish",
    "tags": ["Kill-Switch", "DNS"]
  })"));
  struct Case {
    const char* query;
    bool matches;
  };
  const Case kCases[] = {
      {"", true},           {"   ", true},           {"  VPN  ", true},  {"slow conn", true},
      {"SLUGGISH", true},   {"kill-switch", true},   {"dns", true},      {"switch", true},
      {"wireguard", false}, {"fixing  slow", false}, {"vpn dns", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(article.matches(QString::fromUtf8(c.query)), c.matches);
  }
}

}  // namespace
