// The location browser as a user meets it: the empty list, taps on rows and pills, categories
// that come and go, the reveal highlight on virtual time, input changes that keep or reset the
// search, and the full-page chooser.
#include "app/ui/locations/server_browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/server_select_page.h"
#include "app/ui/locations/server_tile.h"
#include "server_fixtures.h"
#include "support/virtual_time.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace ui::testing;
using namespace std::chrono_literals;

// Turns a UTF-8 literal into a QString.
QString utf8(const char* text) { return QString::fromUtf8(text); }

// Queued taps run, and rows dropped by a rebuild are gone.
void settle() {
  // processEvents alone does not delete widgets queued with deleteLater. Without the
  // DeferredDelete pass, findChildren would still see rows an earlier rebuild dropped.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives three location rows: de, fr and nl. de has one exact server, nl has two, and fr has none.
// p2p (labelled P2P) is only on de, and tv is only on fr. The tests rely on the count "3", on the
// pill texts and on which chip empties the list.
std::vector<VpnServer> viewCatalog() {
  return {
      location(utf8("de"), utf8("Germany"), utf8("de"), {category(utf8("p2p")), categoryName(utf8("P2P"))}),
      exactServer(utf8("de-1"), utf8("Berlin 1"), utf8("de")),
      location(utf8("fr"), utf8("France"), utf8("fr"), {category(utf8("tv"))}),
      location(utf8("nl"), utf8("Netherlands"), utf8("nl")),
      exactServer(utf8("nl-1"), utf8("Amsterdam 1"), utf8("nl")),
      exactServer(utf8("nl-2"), utf8("Amsterdam 2"), utf8("nl")),
  };
}

// Holds the browser, the virtual clock that drives its timers, and every id the select callback
// has received, in order.
class ServerBrowserTest : public ::testing::Test {
 protected:
  // The browser gets time_, so its timers move only when time_.advance is called. The select
  // callback appends to selected_. The theme is applied and the widget shown before settle(), so
  // visibility is real when find() later checks isVisibleTo.
  ui::ServerBrowser& make(std::vector<VpnServer> servers, QString selectedId = {},
                          std::optional<QString> autoName = std::nullopt) {
    browser_ = std::make_unique<ui::ServerBrowser>(
        ui::ServerBrowser::Inputs{utf8("Locations"), std::move(servers), std::move(selectedId),
                                  std::move(autoName), true, true},
        ui::ServerBrowser::Callbacks{[this](const QString& id) { selected_.push_back(id); }},
        time_);
    ui::applyTheme(browser_.get(), ui::Brightness::light, false);
    browser_->resize(380, 720);
    browser_->show();
    settle();
    return *browser_;
  }

  void setInputs(std::vector<VpnServer> servers, QString selectedId = {}) {
    // Starts from the current inputs and replaces only the servers and the selected id, so the
    // title, the auto name and the flags stay. Leaving out selectedId clears the selection.
    auto inputs = browser_->inputs();
    inputs.servers = std::move(servers);
    inputs.selectedId = std::move(selectedId);
    browser_->setInputs(std::move(inputs));
    settle();
  }

  template <class T = QWidget>
  T* find(const QString& name) const {
    // Returns the first match that is visible inside the browser. Rows that are folded or filtered
    // out may still exist as hidden children, so visibility is what counts. Gives nullptr when
    // none is shown.
    for (T* w : browser_->findChildren<T*>(name)) {
      if (w->isVisibleTo(browser_.get())) return w;
    }
    return nullptr;
  }

  void tap(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    // An ASSERT in this void helper only leaves tap(); the failure is recorded and the calling
    // test goes on.
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
    settle();
  }

  // The text of the count label. For viewCatalog() it is "3" because exact servers fold under
  // their rows.
  QString count() const { return find<QLabel>(utf8("marlune-locations-count"))->text(); }

  void type(const QString& text) {
    // setText emits textChanged as typing would, but sends no key events and does not move focus.
    browser_->searchField()->setText(text);
    settle();
  }

  // Declared before browser_, so it is destroyed after the browser, which holds on to it.
  testing_support::VirtualTime time_;
  std::vector<QString> selected_;
  std::unique_ptr<ui::ServerBrowser> browser_;
};

// Collects the texts of labels that are visible relative to root, in findChildren order.
QStringList labelTexts(const QWidget* root) {
  QStringList texts;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root)) texts << label->text();
  }
  return texts;
}

TEST_F(ServerBrowserTest, AnEmptyListShowsTheSearchTheAutoRowAndTheEmptyState) {
  auto& browser = make({});
  EXPECT_EQ(count(), utf8("0"));
  EXPECT_NE(find(utf8("marlune-locations-search")), nullptr);
  EXPECT_EQ(browser.searchField()->placeholderText(), utf8("Search location"));
  EXPECT_EQ(find(utf8("marlune-category-all")), nullptr) << "no category strip without categories";
  EXPECT_EQ(find<ui::ElidedLabel>(utf8("marlune-location-auto-subtitle"))->text(),
            utf8("Let Marlune choose the fastest location"));
  auto* empty = find(utf8("marlune-locations-empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_THAT(labelTexts(empty),
              ElementsAre(utf8("No locations available"),
                          utf8("Waiting for backend catalog or imported configs.")));
}

TEST_F(ServerBrowserTest, ASearchThatMatchesNothingShowsTheEmptyStateAndBlanksFilterNothing) {
  // The auto name "Frankfurt" feeds the subtitle of the auto row.
  auto& browser = make(viewCatalog(), {}, utf8("Frankfurt"));
  EXPECT_EQ(find<ui::ElidedLabel>(utf8("marlune-location-auto-subtitle"))->text(),
            utf8("Fastest right now: Frankfurt"));
  EXPECT_EQ(count(), utf8("3")) << "rows, not servers";
  type(utf8("atlantis"));
  EXPECT_EQ(count(), utf8("0"));
  EXPECT_NE(find(utf8("marlune-locations-empty")), nullptr);
  type(utf8("   "));
  EXPECT_EQ(count(), utf8("3"));
  EXPECT_EQ(find(utf8("marlune-locations-empty")), nullptr);
  EXPECT_EQ(find(utf8("marlune-location-row-nl-1")), nullptr) << "blanks do not unfold rows";
  EXPECT_EQ(browser.query(), utf8("   ")) << "kept as typed";
}

TEST_F(ServerBrowserTest, TypingKeepsTheSearchFieldFocusedWhileTheListIsRebuilt) {
  auto& browser = make(viewCatalog());
  // The window must be active for hasFocus() to report true after the list is rebuilt.
  QApplication::setActiveWindow(&browser);
  browser.searchField()->setFocus();
  // Real key events, unlike type(), so the field keeps focus throughout the rebuild.
  QTest::keyClicks(browser.searchField(), utf8("amst"));
  settle();
  EXPECT_TRUE(browser.searchField()->hasFocus());
  EXPECT_EQ(browser.searchField()->text(), utf8("amst"));
  EXPECT_EQ(count(), utf8("1"));
  EXPECT_NE(find(utf8("marlune-location-row-nl-2")), nullptr) << "a search unfolds every row";
  // A mouse click on the row widget, not a button click(), so a focus change caused by the click
  // would show.
  QTest::mouseClick(find(utf8("marlune-location-row-nl-2")), Qt::LeftButton);
  settle();
  EXPECT_THAT(selected_, ElementsAre(utf8("nl-2")));
  EXPECT_TRUE(browser.searchField()->hasFocus()) << "a picked row leaves the focus in the field";
}

TEST_F(ServerBrowserTest, PillsCountExactServersAndRowsSelectWithoutFolding) {
  // Selecting "fr" marks its tile. fr has no exact servers, so it gets no pill.
  auto& browser = make(viewCatalog(), utf8("fr"));
  EXPECT_EQ(find<QAbstractButton>(utf8("marlune-location-pill-de"))->text(), utf8("1 server"));
  EXPECT_EQ(find<QAbstractButton>(utf8("marlune-location-pill-nl"))->text(), utf8("2 servers"));
  EXPECT_EQ(find(utf8("marlune-location-pill-fr")), nullptr);
  EXPECT_TRUE(find<ui::ServerTile>(utf8("marlune-location-row-fr"))->selected());
  EXPECT_EQ(find(utf8("marlune-location-row-de-1")), nullptr) << "folded at first";

  // A tap on a row both selects it and unfolds it. A second tap selects again but does not fold.
  tap(utf8("marlune-location-row-de"));
  EXPECT_THAT(selected_, ElementsAre(utf8("de")));
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:de")));
  EXPECT_EQ(find<QAbstractButton>(utf8("marlune-location-pill-de"))->toolTip(),
            utf8("Hide exact servers"));
  tap(utf8("marlune-location-row-de"));
  EXPECT_THAT(selected_, ElementsAre(utf8("de"), utf8("de")));
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:de"))) << "a second tap keeps it open";

  // Only the pill toggles folding. Its tooltip flips between its two texts.
  tap(utf8("marlune-location-pill-de"));
  EXPECT_THAT(browser.expandedKeys(), IsEmpty()) << "only the pill folds";
  EXPECT_EQ(find<QAbstractButton>(utf8("marlune-location-pill-de"))->toolTip(),
            utf8("Choose an exact server"));
  tap(utf8("marlune-location-pill-nl"));
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:nl")));
  EXPECT_THAT(selected_, ElementsAre(utf8("de"), utf8("de"))) << "the pill does not select";

  type(utf8("amsterdam"));  // a search shows exact servers at once, without the fade
  ASSERT_NE(find(utf8("marlune-location-row-nl-2")), nullptr);
  tap(utf8("marlune-location-row-nl-2"));
  // The auto row reports the id "auto".
  tap(utf8("marlune-location-auto"));
  EXPECT_THAT(selected_, ElementsAre(utf8("de"), utf8("de"), utf8("nl-2"), utf8("auto")));
}

TEST_F(ServerBrowserTest, SectionsFollowTheirFirstRowsAndRowsKeepTheirOrder) {
  // Makes a location whose id, name and slug are all the same, tagged with a group name.
  const auto in = [](const char* id, const char* group) {
    return location(utf8(id), utf8(id), utf8(id), {tag(profile_tags::kGroupName, utf8(group))});
  };
  // Europe, Americas, Europe: the expected layout puts c in the Europe section, above Americas,
  // because sections follow their first row.
  make({in("a", "Europe"), in("b", "Americas"), in("c", "Europe")});
  const auto y = [&](const char* id) { return find(utf8("marlune-location-row-") + utf8(id))->y(); };
  const auto heading = [&](const char* text) {
    for (const QLabel* label : browser_->findChildren<QLabel*>()) {
      if (label->isVisibleTo(browser_.get()) && label->text() == utf8(text)) return label->y();
    }
    return -1;
  };
  EXPECT_LT(heading("Europe"), y("a"));
  EXPECT_LT(y("a"), y("c"));
  EXPECT_LT(y("c"), heading("Americas"));
  EXPECT_LT(heading("Americas"), y("b"));
}

TEST_F(ServerBrowserTest, TilesHoverOnlyWhenTheMouseIsOverThem) {
  make(viewCatalog(), utf8("fr"));
  auto* tile = find<ui::ServerTile>(utf8("marlune-location-row-de"));
  EXPECT_FALSE(tile->hovered());
  // The local, window and screen positions are all the same point inside the tile.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(tile, &enter);
  EXPECT_TRUE(tile->hovered());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tile, &leave);
  EXPECT_FALSE(tile->hovered());
}

TEST_F(ServerBrowserTest, AVanishedCategoryShowsAllAndReturnsWithoutATap) {
  auto& browser = make(viewCatalog());
  tap(utf8("marlune-category-p2p"));
  EXPECT_EQ(count(), utf8("1"));
  EXPECT_TRUE(find(utf8("marlune-category-p2p"))->property("selected").toBool());

  auto without = viewCatalog();
  // Only de carried p2p, so this list has no p2p chip.
  without[0] = location(utf8("de"), utf8("Germany"), utf8("de"));
  setInputs(without);
  EXPECT_EQ(find(utf8("marlune-category-p2p")), nullptr);
  EXPECT_TRUE(find(utf8("marlune-category-all"))->property("selected").toBool());
  EXPECT_EQ(count(), utf8("3"));
  // The list shows All, but the chosen category is kept. Restoring the catalog below selects p2p
  // again without a tap.
  EXPECT_EQ(browser.category(), utf8("p2p")) << "kept for when it comes back";

  setInputs(viewCatalog());
  EXPECT_EQ(count(), utf8("1"));
  EXPECT_TRUE(find(utf8("marlune-category-p2p"))->property("selected").toBool());
  EXPECT_FALSE(find(utf8("marlune-category-all"))->property("selected").toBool());
  tap(utf8("marlune-category-all"));
  EXPECT_EQ(browser.category(), std::nullopt);
  EXPECT_EQ(count(), utf8("3"));
}

TEST_F(ServerBrowserTest, RevealClearsTheFiltersUnfoldsTheRowAndHighlightsForAWhile) {
  // With Auto selected, a reveal has nothing to show, so the search and the highlight stay as they
  // are.
  auto& browser = make(viewCatalog(), utf8("auto"));
  type(utf8("germ"));
  browser.revealSelectedServer();
  EXPECT_EQ(browser.query(), utf8("germ")) << "nothing to reveal for Auto";
  EXPECT_FALSE(browser.highlighted());

  type({});
  // Selecting an exact server unfolds its row. The fold, chip and search after it set up what the
  // reveal must undo.
  setInputs(viewCatalog(), utf8("nl-1"));
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:nl"))) << "selecting unfolds";
  tap(utf8("marlune-location-pill-nl"));
  EXPECT_THAT(browser.expandedKeys(), IsEmpty());
  tap(utf8("marlune-category-p2p"));
  type(utf8("germ"));
  browser.revealSelectedServer();
  settle();
  EXPECT_EQ(browser.query(), QString());
  EXPECT_EQ(browser.searchField()->text(), QString());
  EXPECT_EQ(browser.category(), std::nullopt);
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:nl")));
  EXPECT_EQ(count(), utf8("3"));
  EXPECT_TRUE(browser.highlighted());

  // The second reveal comes 500 ms after the first. If it did not restart the 900 ms, the
  // highlight would end after 400 more ms, not after 900.
  time_.advance(500ms);
  browser.revealSelectedServer();
  time_.advance(899ms);
  EXPECT_TRUE(browser.highlighted()) << "the second reveal restarted the 900 ms";
  time_.advance(1ms);
  EXPECT_FALSE(browser.highlighted());
}

TEST_F(ServerBrowserTest, NewLatenciesKeepTheSearchAndANewIdListResetsIt) {
  auto& browser = make(viewCatalog());
  tap(utf8("marlune-location-pill-nl"));
  tap(utf8("marlune-category-p2p"));
  type(utf8("ger"));

  auto measured = viewCatalog();
  // Every entry keeps its id and gets only a new status and measured value, so the search, the
  // category and the folding are kept.
  for (auto& s : measured) s = s.copyWith(ServerHealthStatus::online, 42);
  setInputs(measured);
  EXPECT_EQ(browser.query(), utf8("ger"));
  EXPECT_EQ(browser.searchField()->text(), utf8("ger"));
  EXPECT_EQ(browser.category(), utf8("p2p"));
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:nl")));

  auto refreshed = viewCatalog();
  // A new id in the list resets the search and the category, while the fold of nl stays.
  refreshed.push_back(location(utf8("se"), utf8("Sweden"), utf8("se")));
  setInputs(refreshed);
  EXPECT_EQ(browser.query(), QString());
  EXPECT_EQ(browser.searchField()->text(), QString());
  EXPECT_EQ(browser.category(), std::nullopt);
  EXPECT_EQ(count(), utf8("4"));
  EXPECT_THAT(browser.expandedKeys(), ElementsAre(utf8("slug:nl"))) << "folding survives";

  // nl now has no exact servers, so its key is dropped from expandedKeys.
  setInputs({location(utf8("nl"), utf8("Netherlands"), utf8("nl"))});
  EXPECT_THAT(browser.expandedKeys(), IsEmpty()) << "a row without exact servers is pruned";
}

TEST(ServerSelectPageTest, AChoiceSelectsThenClosesAndTheArrowCloses) {
  testing_support::VirtualTime time;
  std::vector<QString> calls;
  // The inputs are the catalog, the selected id "de" and no auto name. The callbacks record a
  // select and a close, in call order.
  ui::ServerSelectPage page({viewCatalog(), utf8("de"), std::nullopt},
                            {[&](const QString& id) { calls.push_back(utf8("select ") + id); },
                             [&] { calls.push_back(utf8("close")); }},
                            time);
  ui::applyTheme(&page, ui::Brightness::dark, false);
  page.resize(1000, 800);
  page.show();
  settle();
  EXPECT_EQ(page.findChild<QLabel*>(utf8("marlune-server-select-title"))->text(),
            utf8("Choose a location"));
  // In a 1000-pixel-wide page, the browser is limited to 720 pixels.
  EXPECT_LE(page.browser()->width(), 720);
  EXPECT_EQ(page.browser()->inputs().title, utf8("Locations"));
  EXPECT_FALSE(page.browser()->inputs().compact);
  EXPECT_FALSE(page.browser()->inputs().fillHeight);

  page.findChild<QAbstractButton*>(utf8("marlune-location-row-fr"))->click();
  settle();
  // A choice selects first and then closes. The back arrow below closes without selecting.
  EXPECT_THAT(calls, ElementsAre(utf8("select fr"), utf8("close")));
  page.findChild<QAbstractButton*>(utf8("marlune-server-select-back"))->click();
  settle();
  EXPECT_THAT(calls, ElementsAre(utf8("select fr"), utf8("close"), utf8("close")));
}

}  // namespace

namespace {

// The most opaque pixel of the page's back arrow: the glyph's colour.
QColor backArrowInk(const ui::ServerSelectPage& page) {
  // Renders the icon at 24 pixels and keeps the first pixel with the highest alpha. It starts
  // fully transparent, so an icon with nothing drawn returns alpha 0.
  const QImage arrow =
      page.findChild<QToolButton*>(utf8("marlune-server-select-back"))->icon().pixmap(24).toImage();
  QColor ink(0, 0, 0, 0);
  for (int y = 0; y < arrow.height(); ++y) {
    for (int x = 0; x < arrow.width(); ++x) {
      const QColor c = arrow.pixelColor(x, y);
      if (c.alpha() > ink.alpha()) ink = c;
    }
  }
  return ink;
}

// The arrow follows the window's theme: when the page was made before it joined a dark window,
// and when the window changes theme while the page is shown.
TEST(ServerSelectPageTest, TheBackArrowFollowsTheWindowsTheme) {
  testing_support::VirtualTime time;
  QWidget window;
  // The window is dark before the page exists. The first pass of the loop checks that the page
  // takes the window's theme when it joins, and the later passes check theme changes.
  ui::applyTheme(&window, ui::Brightness::dark, false);
  window.resize(1000, 800);
  window.show();
  // Made without a parent. The layout reparents it into the window, which then owns and deletes
  // it. time is declared first, so it outlives the page.
  auto* page = new ui::ServerSelectPage({viewCatalog(), utf8("de"), std::nullopt}, {}, time);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(page);
  settle();
  for (const auto brightness :
       {ui::Brightness::dark, ui::Brightness::light, ui::Brightness::dark}) {
    ui::applyTheme(&window, brightness, false);
    settle();
    const QColor ink = backArrowInk(*page);
    const QColor text = ui::colorsOf(&window).text;
    // Requires a fully opaque pixel, so the colour is not compared against a blended antialiased
    // edge.
    ASSERT_EQ(ink.alpha(), 255);
    EXPECT_EQ(ink.rgb(), text.rgb())
        << ink.name().toStdString() << " vs " << text.name().toStdString();
  }
}

}  // namespace
