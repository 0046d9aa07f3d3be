// The help center page with scripted loaders and sender: the grid's columns, search and
// category filtering, the cache and network roads, the pages it pushes and the report's
// confirmation.
#include "app/ui/help/help_page_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/legal_opener.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/help/help_article_page.h"
#include "app/ui/help/help_article_tile.h"
#include "app/ui/help/help_category_card.h"
#include "app/ui/help/help_category_chip.h"
#include "app/ui/help/help_look.h"
#include "app/ui/help/issue_report_page.h"
#include "platform/async.h"
#include "support/virtual_time.h"
#include "tab_rounds.h"

namespace {

using testing_support::VirtualTime;

// Three categories, one ("odd") with an icon name that helpIcon does not know; four articles, one
// ("slow") with an empty summary and one ("orphan") whose category id "gone" matches no category.
Json documentJson() {
  // Each article gets an empty body array.
  auto article = [](const char* id, const char* category, const char* title, const char* summary,
                    Json tags) {
    return Json{{"id", id},     {"category_id", category}, {"title", title}, {"summary", summary},
                {"tags", tags}, {"body", Json::array()}};
  };
  return Json{{"support", {{"privacy_note", "Logs are cleaned."}}},
              {"categories",
               Json::array({Json{{"id", "connection"}, {"title", "Connection"}, {"icon", "wifi"}},
                            Json{{"id", "billing"}, {"title", "Billing"}, {"icon", "credit_card"}},
                            Json{{"id", "odd"}, {"title", "Odd one"}, {"icon", "no-such-icon"}}})},
              {"articles",
               Json::array({article("fix-vpn", "connection", "VPN will not start",
                                    "Try another location.", Json::array({"connect"})),
                            article("slow", "connection", "Slow speeds", "", Json::array({"vpn"})),
                            article("refund", "billing", "Refunds", "Money back within 30 days.",
                                    Json::array({"billing"})),
                            article("orphan", "gone", "Stray article",
                                    "A VPN article without a home.", Json::array())})}};
}

HelpCenterContent document() { return HelpCenterContent::fromJson(documentJson()); }

// Same categories, but the articles are replaced by the single "fresh", so a swap from the cached
// copy to the network copy shows in the ids.
HelpCenterContent otherDocument() {
  Json doc = documentJson();
  doc["articles"] = Json::array(
      {Json{{"id", "fresh"}, {"category_id", "billing"}, {"title", "Fresh from the network"}}});
  return HelpCenterContent::fromJson(doc);
}

// Turns a completer into a task a callback can return; the task ends only when the test completes
// or fails that completer.
template <class T>
QCoro::Task<T> awaitCompleter(platform::Completer<T> completer) {
  co_return co_await completer;
}

// Loaders and a sender whose answers the test gives when it wants.
struct Script {
  // Completing this with nullopt stands for having no cached copy.
  platform::Completer<std::optional<HelpCenterContent>> cached;
  platform::Completer<HelpCenterContent> network;
  // Each submitted report, in the order sent.
  std::vector<HelpIssueReportSubmission> sent;
  platform::Completer<HelpIssueReportResult> answer;
  // Counts how often the page asked for each load; the cache-first order and Retry are checked
  // through them.
  int cachedCalls = 0;
  int networkCalls = 0;

  ui::HelpPageView::Callbacks callbacks() {
    ui::HelpPageView::Callbacks c;
    // The callbacks capture this, so the Script must outlive the page; HelpHarness declares it
    // first, so it is destroyed last.
    c.loadCachedContent = [this] {
      ++cachedCalls;
      return awaitCompleter(cached);
    };
    c.loadContent = [this] {
      ++networkCalls;
      return awaitCompleter(network);
    };
    // The submission is stored before the answer is awaited, so the test can see it while the
    // reply is still pending.
    c.submitIssueReport = [this](HelpIssueReportSubmission s) {
      sent.push_back(std::move(s));
      return awaitCompleter(answer);
    };
    return c;
  }
  // A fresh pair of loads for a Retry.
  void rearm() {
    // Fresh completers, so the loads after Retry wait for new answers instead of reusing the
    // answered ones.
    cached = {};
    network = {};
  }
};

// Every open reports failure, so the legal rows must show their could-not-open message.
class NoOpener : public platform::UrlOpener {
 public:
  bool open(const QUrl&, bool) override { return false; }
};

// The window as the app builds it: a page stack over a scroll view holding the help page, and
// the message area.
struct HelpHarness {
  // Declared before the window, so it outlives the page whose callbacks point into it.
  Script script;
  // The virtual clock drives the message area, so message timing depends only on the test.
  VirtualTime time;
  NoOpener opener;
  QWidget window;
  ui::PageStack* stack;
  QScrollArea* scroll;
  ui::HelpPageView* page;
  ui::MessageArea* messages;

  // The tall default leaves little to scroll; the scrolling test passes a height of 400 to get a
  // range.
  explicit HelpHarness(int width = 900, int height = 2400) {
    ui::applyTheme(&window, ui::Brightness::light, false);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With both scroll bars off they take no width, so the page and its grid are exactly as wide
    // as the window, as the column test checks.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page = new ui::HelpPageView(script.callbacks(), opener);
    scroll->setWidget(page);
    stack = new ui::PageStack(scroll);
    layout->addWidget(stack);
    messages = new ui::MessageArea(&window, time);
    window.resize(width, height);
    window.show();
    // After settling, the page has asked for the cache and waits, so the body is in its loading
    // state.
    settle();
  }
  // Answers what is still waiting, so no load or send is left hanging.
  ~HelpHarness() {
    script.cached.complete(std::nullopt);
    script.network.fail(std::make_exception_ptr(Error("closed")));
    script.answer.complete(HelpIssueReportResult(false, "closed"));
    settle();
  }
  void settle() {
    // Several passes let work queued by earlier passes run too, such as a load that starts another
    // when it ends.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  // The default road: no cache, then the network copy.
  void loadNetwork(HelpCenterContent content = document()) {
    script.cached.complete(std::nullopt);
    script.network.complete(std::move(content));
    settle();
  }
  void search(const QString& text) {
    page->findChild<QLineEdit*>("marlune-help-search")->setText(text);
    settle();
  }
  QStringList shownIds() const {
    QStringList ids;
    for (auto* tile : page->articleTiles()) ids << tile->articleId();
    return ids;
  }
  ui::HelpCategoryCard* card(const QString& id) const {
    // Cards are found by an object name built from the category id.
    return page->findChild<ui::HelpCategoryCard*>("marlune-help-category-" + id);
  }
  std::map<QString, QString> cardCounts() const {
    // Keyed by category id, so the counts can be compared whole before and after a search.
    std::map<QString, QString> counts;
    for (auto* c : page->categoryCards()) counts[c->categoryId()] = c->countText();
    return counts;
  }
};

TEST(HelpPageViewTest, CategoryGridColumnsFollowTheWidth) {
  struct Case {
    int width;
    int columns;
  };
  // The cases sit on both sides of each threshold: 559 gives 1 column, 560 and 819 give 2, 820
  // gives 3.
  for (const Case c : {Case{819, 2}, Case{820, 3}, Case{559, 1}, Case{560, 2}}) {
    SCOPED_TRACE(c.width);
    HelpHarness h(c.width);
    h.loadNetwork();
    EXPECT_EQ(h.page->findChild<QWidget*>("marlune-help-category-grid")->width(), c.width);
    EXPECT_EQ(h.page->gridColumns(), c.columns);
    // Three cards, 74 high with gaps of 8 between the cards as drawn (their shadows reach
    // out around them), their edges in line with the grid's own shadow-free edges.
    const int rows = (3 + c.columns - 1) / c.columns;
    QWidget* grid = h.page->findChild<QWidget*>("marlune-help-category-grid");
    const auto drawn = [&](const char* id) {
      const ui::HelpCategoryCard* card = h.card(QString::fromLatin1(id));
      return card->cardRect().translated(card->mapTo(grid, QPoint()));
    };
    const QRect first = drawn("connection");
    const QRect second = drawn("billing");
    EXPECT_EQ(first.height(), 74);
    // Side by side the gap is horizontal; in a single column it is vertical.
    if (c.columns > 1) {
      EXPECT_EQ(second.left() - first.right() - 1, 8);
    } else {
      EXPECT_EQ(second.top() - first.bottom() - 1, 8);
    }
    // The last card in the first row, whose right edge must line up with the grid's margin.
    const char* rowEnd = c.columns == 3 ? "odd" : c.columns == 2 ? "billing" : "connection";
    EXPECT_EQ(first.left(), 10);
    // Equal widths leave the rounding, at most a pixel a column, on the right.
    EXPECT_NEAR(grid->width() - 1 - drawn(rowEnd).right(), 10, c.columns - 1);
    EXPECT_EQ(first.top(), 6);
    // 6 above, the rows of 74, gaps of 8 and 14 below; for two columns 6 + 2×74 + 8 + 14 = 176.
    EXPECT_EQ(grid->height(), 6 + rows * 74 + (rows - 1) * 8 + 14);
  }
}

TEST(HelpPageViewTest, SearchIsTrimmedCaseBlindAndLeavesCardCountsAlone) {
  HelpHarness h;
  h.loadNetwork();
  // Unfiltered, all four show in document order, the orphan included.
  EXPECT_EQ(h.shownIds(), (QStringList{"fix-vpn", "slow", "refund", "orphan"}));
  const auto counts = h.cardCounts();
  // Counts are per category; "odd" has none, and the orphan is counted under no card.
  EXPECT_EQ(counts.at("connection"), "2 articles");
  EXPECT_EQ(counts.at("odd"), "0 articles");
  EXPECT_EQ(counts.at("billing"), "1 article") << "one article is not counted as many";

  // "slow" matches only through its tag and "orphan" only through its summary, so both fields are
  // searched; "refund" has neither.
  h.search("vpn");
  const QStringList plain = h.shownIds();
  EXPECT_EQ(plain, (QStringList{"fix-vpn", "slow", "orphan"}));
  // Outer spaces and upper case give the same list.
  h.search("  VPN ");
  EXPECT_EQ(h.shownIds(), plain);
  EXPECT_EQ(h.page->articlesCount(), 3);

  // No match shows an empty list, a count of 0 and the empty-state widget, while the card counts
  // stay as they were.
  h.search("nothing like this");
  EXPECT_TRUE(h.shownIds().isEmpty());
  EXPECT_EQ(h.page->articlesCount(), 0);
  EXPECT_NE(h.page->findChild<QWidget*>("marlune-help-empty"), nullptr);
  EXPECT_EQ(h.cardCounts(), counts);
}

TEST(HelpPageViewTest, CategoryAndSearchCombineAndTheSelectedCardClears) {
  HelpHarness h;
  h.loadNetwork();
  // A card click selects its category: the title becomes its name, the list is filtered, and the
  // card and the matching chip are selected while "all" is not.
  h.card("connection")->click();
  h.settle();
  EXPECT_EQ(h.page->articlesTitle(), "Connection");
  EXPECT_EQ(h.shownIds(), (QStringList{"fix-vpn", "slow"}));
  EXPECT_TRUE(h.card("connection")->selected());
  EXPECT_TRUE(h.page->findChild<ui::HelpCategoryChip*>("marlune-help-chip-connection")->selected());
  EXPECT_FALSE(h.page->findChild<ui::HelpCategoryChip*>("marlune-help-chip-all")->selected());

  // Within Connection only "fix-vpn" has "start", in its title.
  h.search("start");
  EXPECT_EQ(h.shownIds(), (QStringList{"fix-vpn"}));
  EXPECT_EQ(h.page->articlesCount(), 1);
  EXPECT_EQ(h.page->articlesTitle(), "Connection");

  // The selected chip stays selected when tapped again; the selected card clears.
  h.page->findChild<ui::HelpCategoryChip*>("marlune-help-chip-connection")->click();
  h.settle();
  EXPECT_EQ(h.page->selectedCategoryId(), std::optional<QString>("connection"));
  // A click on the already selected card clears the category, bringing back the "Articles" title
  // and the "all" chip.
  h.card("connection")->click();
  h.settle();
  EXPECT_EQ(h.page->selectedCategoryId(), std::nullopt);
  EXPECT_EQ(h.page->articlesTitle(), "Articles");
  EXPECT_FALSE(h.card("connection")->selected());
  EXPECT_TRUE(h.page->findChild<ui::HelpCategoryChip*>("marlune-help-chip-all")->selected());
}

TEST(HelpPageViewTest, IconsAndStrayArticles) {
  // Known names map to icons, some under another name (sparkles gives auto_awesome); the lookup is
  // case-sensitive, so "Wifi" falls back to help_outline.
  EXPECT_EQ(ui::helpIcon("wifi"), "wifi");
  // An unknown name gets the same colour as wifi.
  EXPECT_EQ(ui::helpColor("wifi"), QColor(0x64748B));
  EXPECT_EQ(ui::helpIcon("sparkles"), "auto_awesome");
  EXPECT_EQ(ui::helpColor("sparkles"), QColor(0x8B5CF6));
  EXPECT_EQ(ui::helpIcon("Wifi"), "help_outline");
  EXPECT_EQ(ui::helpColor("no-such-icon"), QColor(0x64748B));

  HelpHarness h;
  h.loadNetwork();
  auto tiles = h.page->articleTiles();
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0]->iconName(), "wifi");
  // No category of that id: listed under All with the help icon, never under a category.
  EXPECT_EQ(tiles[3]->articleId(), "orphan");
  EXPECT_EQ(tiles[3]->iconName(), "help_outline");
  // An empty summary has no line at all.
  EXPECT_EQ(tiles[1]->summary(), nullptr);
  EXPECT_NE(tiles[0]->summary(), nullptr);
  // Selecting each category in turn never lists the orphan.
  for (const char* id : {"connection", "billing", "odd"}) {
    h.card(id)->click();
    h.settle();
    EXPECT_FALSE(h.shownIds().contains("orphan")) << id;
  }
}

TEST(HelpPageViewTest, CacheShowsAtOnceAndTheNetworkCopyReplacesIt) {
  HelpHarness h;
  // Before any answer the body is loading and the network is not asked until the cache has
  // answered.
  EXPECT_EQ(h.page->body(), ui::HelpPageView::Body::loading);
  EXPECT_NE(h.page->findChild<QWidget*>("marlune-help-loading"), nullptr);
  EXPECT_EQ(h.script.networkCalls, 0);
  // The cached copy shows at once and then starts exactly one network load.
  h.script.cached.complete(document());
  h.settle();
  EXPECT_EQ(h.page->body(), ui::HelpPageView::Body::content);
  EXPECT_EQ(h.shownIds().size(), 4);
  EXPECT_EQ(h.script.networkCalls, 1);
  // The network copy replaces what the cache showed, leaving only "fresh".
  h.script.network.complete(otherDocument());
  h.settle();
  EXPECT_EQ(h.shownIds(), QStringList{"fresh"});
}

TEST(HelpPageViewTest, NetworkFailureUnderTheCacheIsSilent) {
  HelpHarness h;
  h.script.cached.complete(document());
  // With the cached copy on screen, the failed network load changes nothing and shows no error.
  h.script.network.fail(std::make_exception_ptr(Error("Help center request failed (503).")));
  h.settle();
  EXPECT_EQ(h.page->body(), ui::HelpPageView::Body::content);
  EXPECT_EQ(h.shownIds().size(), 4);
  EXPECT_EQ(h.page->findChild<QWidget*>("marlune-help-error"), nullptr);
}

TEST(HelpPageViewTest, FailureWithoutCacheShowsTheErrorAndRetryLoadsAgain) {
  HelpHarness h;
  h.script.cached.complete(std::nullopt);
  h.script.network.fail(std::make_exception_ptr(Error("Help center request failed (503).")));
  h.settle();
  EXPECT_EQ(h.page->body(), ui::HelpPageView::Body::error);
  // The error text is a fixed line, a newline, then the error's own message.
  EXPECT_EQ(h.page->errorText(),
            "Could not load help articles right now.\nHelp center request failed (503).");
  auto* retry = h.page->findChild<QPushButton*>("marlune-help-retry");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), "Retry");

  // Rearmed before the click, so the loads Retry starts wait on new completers.
  h.script.rearm();
  retry->click();
  h.settle();
  // Cache first again.
  EXPECT_EQ(h.script.cachedCalls, 2);
  // Still loading until the network answers.
  EXPECT_EQ(h.page->body(), ui::HelpPageView::Body::loading);
  h.loadNetwork();
  EXPECT_EQ(h.page->body(), ui::HelpPageView::Body::content);
}

TEST(HelpPageViewTest, ChoosingACategoryScrollsTheArticlesIntoView) {
  // A 400-high window so the page has room to scroll.
  HelpHarness h(900, 400);
  h.window.resize(900, 400);
  h.loadNetwork();
  QScrollBar* bar = h.scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  h.card("billing")->click();
  h.settle();
  const auto& animation = h.page->scrollAnimation();
  // A 420 ms animation with an OutCubic curve.
  EXPECT_EQ(animation.duration(), 420);
  EXPECT_EQ(animation.easingCurve().type(), QEasingCurve::OutCubic);
  QWidget* panel = h.page->articlesPanel();
  const int top = panel->mapTo(h.page, QPoint(0, 0)).y();
  const int viewport = h.scroll->viewport()->height();
  // The target is the panel's top less 8% of the viewport height left beside the panel, clamped to
  // the bar's range; top 900, viewport 400 and panel 300 give 900 − round(100 × 0.08) = 892.
  const int expected = std::clamp(
      static_cast<int>(std::lround(top - (viewport - panel->height()) * 0.08)), 0, bar->maximum());
  EXPECT_EQ(animation.endValue().toInt(), expected);
  EXPECT_GT(expected, 0);
}

TEST(HelpPageViewTest, ASuccessfulReportClosesThePageAndShowsTheConfirmation) {
  HelpHarness h;
  h.loadNetwork();
  // The report button pushes the report page, so the depth is 2.
  h.page->findChild<QPushButton*>("marlune-help-report")->click();
  h.settle();
  ASSERT_EQ(h.stack->depth(), 2);
  auto* report = qobject_cast<ui::IssueReportPage*>(h.stack->currentWidget());
  ASSERT_NE(report, nullptr);
  report->findChild<QLineEdit*>("marlune-issue-email")->setText("me@example.org");
  report->findChild<QPlainTextEdit*>("marlune-issue-description")
      ->setPlainText("The tunnel drops every minute.");
  report->findChild<QPushButton*>("marlune-issue-send")->click();
  h.settle();
  ASSERT_EQ(h.script.sent.size(), 1u);
  // Sending records the report, but the page stays until the answer comes.
  EXPECT_EQ(h.stack->depth(), 2);
  // A successful result pops the page and shows the result's message in the message area.
  h.script.answer.complete(
      HelpIssueReportResult(true, "Report sent. Support can contact you by email. ID: r-17"));
  h.settle();
  EXPECT_EQ(h.stack->depth(), 1);
  EXPECT_EQ(h.messages->current(), "Report sent. Support can contact you by email. ID: r-17");
}

TEST(HelpPageViewTest, ArticlesOpenOnTheStackAndRelatedOnesReplaceThem) {
  Json doc = documentJson();
  // "fix-vpn" gets one known and one unknown related id.
  doc["articles"][0]["related_article_ids"] = Json::array({"refund", "missing"});
  HelpHarness h;
  h.loadNetwork(HelpCenterContent::fromJson(doc));
  // The search puts "fix-vpn" first and is checked again once the stack is back at the root.
  h.search("start");
  h.page->articleTiles().front()->click();
  h.settle();
  ASSERT_EQ(h.stack->depth(), 2);
  auto* first = qobject_cast<ui::HelpArticlePage*>(h.stack->currentWidget());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->inputs().article.id(), "fix-vpn");
  EXPECT_EQ(first->barTitle(), "Connection");
  auto related = first->findChildren<ui::HelpArticleTile*>();
  // The unknown id is dropped, leaving one tile.
  ASSERT_EQ(related.size(), 1);
  related.front()->click();
  h.settle();
  // The related article replaces the first one, so the depth stays at 2.
  ASSERT_EQ(h.stack->depth(), 2);
  auto* second = qobject_cast<ui::HelpArticlePage*>(h.stack->currentWidget());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->inputs().article.id(), "refund");

  // The report button of an article opens the report over it.
  second->findChild<QPushButton*>("marlune-help-article-report")->click();
  h.settle();
  EXPECT_EQ(h.stack->depth(), 3);
  EXPECT_NE(qobject_cast<ui::IssueReportPage*>(h.stack->currentWidget()), nullptr);
  // The report page is left before going back from the article.
  h.stack->currentWidget()->findChild<QAbstractButton*>("marlune-issue-back")->click();
  h.settle();
  // Back from the related article goes to the help page, and the search is still there.
  static_cast<QAbstractButton*>(second->backButton())->click();
  h.settle();
  EXPECT_EQ(h.stack->depth(), 1);
  EXPECT_EQ(h.page->query(), "start");
  EXPECT_EQ(h.shownIds(), QStringList{"fix-vpn"});
}

// From the keyboard alone: a control of the help page opens a page over it, one round of Tab
// there passes every control the page shows and none under it, and Escape goes back.
TEST(HelpPageViewTest, PushedPagesAreWalkedWithTabAndLeftWithEscape) {
  using namespace tab_rounds;
  // 1400 high, which the tab round runs in.
  HelpHarness h(900, 1400);
  // The window must be active for focus and key clicks to take effect.
  QApplication::setActiveWindow(&h.window);
  h.loadNetwork();
  const struct {
    const char* page;
    std::function<QWidget*()> opener;
  } kPages[] = {
      {"article", [&]() -> QWidget* { return h.page->articleTiles().front(); }},
      {"issue report",
       [&]() -> QWidget* { return h.page->findChild<QPushButton*>("marlune-help-report"); }},
  };
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.page);
    QWidget* opener = c.opener();
    opener->setFocus(Qt::TabFocusReason);
    // Space activates the focused control, as a keyboard user would.
    QTest::keyClick(opener, Qt::Key_Space);
    h.settle();
    ASSERT_EQ(h.stack->depth(), 2);
    QWidget* top = h.stack->currentWidget();
    // Focus must have moved into the pushed page.
    ASSERT_TRUE(top->isAncestorOf(QApplication::focusWidget()))
        << "focus stayed on " << nameOf(QApplication::focusWidget()).toStdString();
    const std::vector<QWidget*> passed = round();
    for (QWidget* w : passed) {
      EXPECT_TRUE(top->isAncestorOf(w)) << "Tab reached " << nameOf(w).toStdString();
    }
    // missed must come back empty, meaning no tab stop of the pushed page was skipped.
    EXPECT_EQ(missed(tabStopsIn(top), passed), "");
    // Escape goes to the focused widget, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    h.settle();
    EXPECT_EQ(h.stack->depth(), 1);
  }
}

TEST(HelpPageViewTest, LegalRowsOpenTheirPagesAndSayWhenNothingCould) {
  HelpHarness h;
  struct Case {
    const char* name;
    QString url;
  };
  for (const Case& c : {Case{"marlune-help-legal-terms", ui::termsOfServiceUrl()},
                        Case{"marlune-help-legal-privacy", ui::privacyPolicyUrl()}}) {
    SCOPED_TRACE(c.name);
    // Dismissed first so the previous case's message cannot satisfy this check.
    h.messages->dismiss();
    auto* open = h.page->findChild<QPushButton*>(c.name);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open");
    open->click();
    h.settle();
    // NoOpener fails every open, so each row shows the could-not-open message for its own URL.
    EXPECT_EQ(h.messages->current(), ui::couldNotOpenMessage(c.url));
  }
  EXPECT_TRUE(ui::termsOfServiceUrl().endsWith("/terms-of-service"));
  EXPECT_TRUE(ui::privacyPolicyUrl().endsWith("/privacy-policy"));
}

TEST(HelpPageViewTest, LoadsThatEndAfterThePageIsGoneAreDropped) {
  HelpHarness h;
  h.script.cached.complete(document());
  h.settle();
  ASSERT_EQ(h.script.networkCalls, 1);
  // takeWidget detaches the page from the scroll area, and deleting it destroys the page while its
  // network load is still pending.
  delete h.scroll->takeWidget();
  // Completing the load after the page is gone must not reach it.
  h.script.network.complete(otherDocument());
  h.settle();
  // The check is that nothing above crashes.
  SUCCEED();
}

// The search field's icon is muted in the theme the page is shown in, and follows a change.
TEST(HelpPageViewTest, TheSearchIconTakesTheMutedColourOfTheTheme) {
  HelpHarness h;
  const auto shown = [&] {
    auto* search = h.page->findChild<QLineEdit*>("marlune-help-search");
    // The icon is the search field's first action, compared as a 24-pixel image.
    return search->actions().first()->icon().pixmap(24).toImage();
  };
  const auto expected = [](ui::Brightness b) {
    return ui::icon(QStringLiteral("search"), ui::colors(b).mutedText).pixmap(24).toImage();
  };
  EXPECT_EQ(shown(), expected(ui::Brightness::light));
  // Switching the theme at run time must recolour the icon.
  ui::applyTheme(&h.window, ui::Brightness::dark, false);
  h.settle();
  EXPECT_EQ(shown(), expected(ui::Brightness::dark));
  // Makes sure the two themes' icons really differ, so the checks above can tell them apart.
  EXPECT_NE(expected(ui::Brightness::dark), expected(ui::Brightness::light));
}

}  // namespace
