// The article page and its block views: what each block type shows, the tags, the related
// articles and the top bar.
#include "app/ui/help/help_article_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/status_badge.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/help/help_article_block_view.h"
#include "app/ui/help/help_article_tile.h"
#include "app/ui/help/help_faq_row.h"
#include "app/ui/help/pushed_page.h"
#include "app/ui/help/text_block.h"

namespace {

using Kind = ui::HelpArticleBlockView::Kind;

// Builds a block through the same fromJson path the app uses, so each test writes its input in
// wire form.
HelpCenterBlock block(Json json) { return HelpCenterBlock::fromJson(json); }

// A block view in a themed, shown window.
struct Shown {
  // The window owns the view through Qt parenting, so destroying a Shown deletes the view with it;
  // view is never freed on its own.
  QWidget window;
  ui::HelpArticleBlockView* view;
  explicit Shown(const HelpCenterBlock& b) {
    // A fixed light theme keeps colour checks, such as the callout's tinted fill, stable from run
    // to run.
    ui::applyTheme(&window, ui::Brightness::light, false);
    view = new ui::HelpArticleBlockView(b, &window);
    // Both are resized because nothing lays the view out inside the window; this gives the view a
    // known 600-pixel width.
    window.resize(600, 600);
    view->resize(600, 600);
    window.show();
    // Processing events lets the show and resize events run, so child geometry is settled before
    // any test reads positions.
    QApplication::processEvents();
  }
  QStringList texts() const {
    QStringList out;
    // Texts come back in findChildren order, which the tests take to match the order of the
    // block's items.
    for (auto* t : view->findChildren<ui::TextBlock*>()) out << t->text();
    return out;
  }
};

TEST(HelpArticleBlockViewTest, TypesAreComparedExactlyInTheirOrder) {
  struct Case {
    const char* type;
    Kind kind;
  };
  // The table pins the mapping: only the six exact lower-case names get their own kind, while
  // "paragraph", a capitalised "Steps" and an unknown "video" all become text.
  for (const Case c :
       {Case{"steps", Kind::steps}, Case{"bullets", Kind::bullets}, Case{"callout", Kind::callout},
        Case{"warning", Kind::warning}, Case{"faq", Kind::faq}, Case{"link", Kind::link},
        Case{"paragraph", Kind::text}, Case{"Steps", Kind::text}, Case{"video", Kind::text}}) {
    // Streaming the type names the failing case in the output.
    EXPECT_EQ(ui::HelpArticleBlockView::kindOf(c.type), c.kind) << c.type;
  }
  // A block without a type is a paragraph; it and unknown types show their text.
  Shown plain(block(Json{{"text", "Just <b>text</b>."}, {"items", {"hidden"}}}));
  // For a text block the items are ignored, so "hidden" never shows, and the markup in the text is
  // passed through unchanged.
  EXPECT_EQ(plain.view->kind(), Kind::text);
  EXPECT_EQ(plain.texts(), QStringList{"Just <b>text</b>."});
  // A capital letter is enough to make the type unknown, so the items are dropped and only the
  // text shows.
  Shown capital(block(Json{{"type", "Steps"}, {"text", "As text"}, {"items", {"one"}}}));
  EXPECT_EQ(capital.texts(), QStringList{"As text"});
}

TEST(HelpArticleBlockViewTest, StepsNumberTheirTextItemsOnly) {
  // The object item is not text and is skipped, the block's own text is not shown, and the leading
  // spaces of "  Second" are kept.
  Shown s(block(Json{{"type", "steps"},
                     {"text", "not shown"},
                     {"items", Json::array({"First", Json{{"a", "b"}}, "  Second"})}}));
  EXPECT_EQ(s.texts(), (QStringList{"First", "  Second"}));
  // Numbers count only the text items, so the skipped object leaves no hole: the badges read 1 and
  // 2, not 1 and 3.
  auto badges = s.view->findChildren<QWidget*>("marlune-help-step-number");
  auto texts = s.view->findChildren<ui::TextBlock*>();
  ASSERT_EQ(badges.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(badges[i]->property("number").toInt(), i + 1);
    // Each number sits left of its text, on the same row, the rows one under the other.
    const QPoint b = badges[i]->mapTo(s.view, QPoint(0, 0));
    const QPoint t = texts[i]->mapTo(s.view, QPoint(0, 0));
    EXPECT_LT(b.x(), t.x());
    EXPECT_EQ(b.y(), t.y());
  }
  EXPECT_LT(badges[0]->mapTo(s.view, QPoint()).y(), badges[1]->mapTo(s.view, QPoint()).y());
}

TEST(HelpArticleBlockViewTest, BulletsCalloutsAndWarnings) {
  // One check mark per item, two here.
  Shown bullets(block(Json{{"type", "bullets"}, {"items", {"Fast", "Private"}}}));
  EXPECT_EQ(bullets.texts(), (QStringList{"Fast", "Private"}));
  EXPECT_EQ(bullets.view->findChildren<QWidget*>("marlune-help-bullet-check").size(), 2);

  struct Case {
    const char* type;
    const char* name;
    QColor accent;
    const char* icon;
  };
  // Callout and warning share one layout and differ only in object name, accent colour and icon
  // name.
  for (const Case c :
       {Case{"callout", "marlune-help-block-callout", QColor(0x0EA5E9), "info"},
        Case{"warning", "marlune-help-block-warning", QColor(0xF59E0B), "warning"}}) {
    SCOPED_TRACE(c.type);
    // Items are given but stay hidden: only the text shows.
    Shown s(block(Json{{"type", c.type}, {"text", "Mind this."}, {"items", {"hidden"}}}));
    QWidget* box = s.view->findChild<QWidget*>(c.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(s.texts(), QStringList{"Mind this."});
    auto* text = s.view->findChild<ui::TextBlock*>();
    // The text is drawn in the accent colour and in bold.
    EXPECT_EQ(text->color(), c.accent);
    EXPECT_TRUE(text->font().bold());
    EXPECT_EQ(s.view->findChild<QWidget*>("marlune-help-callout-icon")->property("icon"),
              QString(c.icon));
    // Tinted: the box's fill is the accent at 10% over the window.
    const QImage image = box->grab().toImage();
    // The sample is taken six pixels inside the box's right edge, at half its height.
    const QColor middle = image.pixelColor(image.width() - 6, image.height() / 2);
    EXPECT_NE(middle, s.window.palette().color(QPalette::Window));
    // For the sky-blue callout the sample must be bluer than it is red; the amber warning (red
    // 245, blue 11) lowers the bar to red minus 60, so a warm tint still passes.
    EXPECT_GT(middle.blue(), middle.red() - (c.accent.red() > c.accent.blue() ? 60 : 0));
  }
}

TEST(HelpArticleBlockViewTest, FaqRowsExpandAndFold) {
  // Four items: a full pair, a bare string, a numeric answer with no question, and a question with
  // no answer.
  Shown s(block(
      Json{{"type", "faq"},
           {"text", "not shown"},
           {"items", Json::array({Json{{"question", "Why?"}, {"answer", "Because."}}, "a text item",
                                  Json{{"answer", 42}}, Json{{"question", "No answer"}}})}}));
  auto rows = s.view->findChildren<ui::HelpFaqRow*>();
  // The bare string gives no row, so three rows; a missing question reads "Question", the number
  // 42 reads "42", and a missing answer is empty.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]->question(), "Why?");
  EXPECT_EQ(rows[1]->question(), "Question");
  EXPECT_EQ(rows[1]->answer(), "42");
  EXPECT_EQ(rows[2]->answer(), "");
  auto* answer = rows[0]->findChild<QWidget*>("marlune-help-faq-answer");
  // Rows start folded, with the answer hidden.
  EXPECT_FALSE(answer->isVisible());
  // A header click toggles only its own row; the second row stays folded.
  QTest::mouseClick(rows[0]->header(), Qt::LeftButton);
  EXPECT_TRUE(rows[0]->expanded());
  EXPECT_TRUE(answer->isVisible());
  EXPECT_FALSE(rows[1]->expanded());
  // A second click folds the row again.
  QTest::mouseClick(rows[0]->header(), Qt::LeftButton);
  EXPECT_FALSE(answer->isVisible());

  // Only string items, so no row is built at all.
  Shown textsOnly(block(Json{{"type", "faq"}, {"items", {"one", "two"}}}));
  EXPECT_TRUE(textsOnly.view->findChildren<ui::HelpFaqRow*>().isEmpty());
  // Only the gap after the block remains.
  EXPECT_EQ(textsOnly.view->sizeHint().height(), 16);
}

TEST(HelpArticleBlockViewTest, ALinkIsBoldSkyBlueTextThatCannotBeTapped) {
  // The URL item does not make the text a target: the view has no button, the text takes no focus,
  // and the cursor is not the pointing hand.
  Shown s(block(Json{
      {"type", "link"}, {"text", "See the policy"}, {"items", {"https://example.org/policy"}}}));
  EXPECT_EQ(s.texts(), QStringList{"See the policy"});
  auto* text = s.view->findChild<ui::TextBlock*>("marlune-help-block-link");
  ASSERT_NE(text, nullptr);
  // The same sky blue as the callout accent.
  EXPECT_EQ(text->color(), QColor(0x0EA5E9));
  EXPECT_TRUE(text->font().bold());
  EXPECT_TRUE(s.view->findChildren<QAbstractButton*>().isEmpty());
  EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(text->cursor().shape(), Qt::PointingHandCursor);
}

// The title comes from the id, so "a" gives "Title a"; each key in extra adds to or overwrites the
// defaults.
Json articleJson(const char* id, const char* category, Json extra = Json::object()) {
  Json a = Json{{"id", id},
                {"category_id", category},
                {"title", std::string("Title ") + id},
                {"summary", "A summary."}};
  for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
  return a;
}

// One category, c1, titled "Connection" with icon "wifi"; an article naming any other category id
// has no category.
HelpCenterContent content(Json articles) {
  return HelpCenterContent::fromJson(Json{
      {"support", {{"issue_report_entry", "Write to us."}}},
      {"categories", Json::array({Json{{"id", "c1"}, {"title", "Connection"}, {"icon", "wifi"}}})},
      {"articles", std::move(articles)}});
}

struct PageHarness {
  QWidget window;
  // The stack is built over a blank root widget, so pushing the article page makes its depth 2.
  ui::PageStack* stack;
  // Counts calls to the report callback that is handed to the page.
  int reports = 0;
  explicit PageHarness(const HelpCenterContent& c, int article = 0) {
    ui::applyTheme(&window, ui::Brightness::light, false);
    auto* layout = new QVBoxLayout(&window);
    stack = new ui::PageStack(new QWidget);
    layout->addWidget(stack);
    // The index selects from the content's articles and must be in range.
    stack->push(new ui::HelpArticlePage({c, c.articles()[static_cast<size_t>(article)]},
                                        {[this] { ++reports; }}));
    window.resize(900, 900);
    window.show();
    QApplication::processEvents();
  }
  ui::HelpArticlePage* page() const {
    // Returns null when the current widget is not an article page.
    return qobject_cast<ui::HelpArticlePage*>(stack->currentWidget());
  }
};

TEST(HelpArticlePageTest, HeaderShowsTheFirstSixTagsAndTheCategory) {
  const auto c = content(
      Json::array({articleJson("a", "c1", {{"tags", {"1", "2", "3", "4", "5", "6", "7", "8"}}}),
                   articleJson("b", "nowhere")}));
  PageHarness h(c);
  // The bar title is the category's title.
  EXPECT_EQ(h.page()->barTitle(), "Connection");
  QStringList tags;
  for (auto* badge : h.page()->findChildren<ui::StatusBadge*>()) tags << badge->label();
  // Of eight tags only the first six become badges, in order.
  EXPECT_EQ(tags, (QStringList{"1", "2", "3", "4", "5", "6"}));
  h.page()->findChild<QPushButton*>("marlune-help-article-report")->click();
  EXPECT_EQ(h.reports, 1);

  PageHarness other(c, 1);
  // Without a matching category the bar falls back to "Help article", and without tags the tag row
  // is absent.
  EXPECT_EQ(other.page()->barTitle(), "Help article");
  EXPECT_EQ(other.page()->findChild<QWidget*>("marlune-help-article-tags"), nullptr);
}

// The visible gaps between the page's cards, top to bottom.
std::vector<int> cardGaps(QWidget* page) {
  // Only Panel items count as cards; anything else in the column, such as spacing, shows up in the
  // gaps between them.
  auto* column = page->findChild<ui::PushedPage*>()->column();
  std::vector<QRect> cards;
  for (int i = 0; i < column->count(); ++i) {
    if (auto* panel = qobject_cast<ui::Panel*>(column->itemAt(i)->widget())) {
      // cardRect is the card as drawn inside its panel, moved into page coordinates so every card
      // is measured in one frame.
      cards.push_back(panel->cardRect().translated(panel->mapTo(page, QPoint())));
    }
  }
  std::vector<int> gaps;
  for (size_t i = 1; i < cards.size(); ++i)
    gaps.push_back(cards[i].top() - cards[i - 1].bottom() - 1);
  return gaps;
}

TEST(HelpArticlePageTest, CardsAre14ApartAsDrawnAndAnAbsentRelatedCardLeavesItsGap) {
  const auto c =
      content(Json::array({articleJson("a", "c1", {{"related_article_ids", {"b"}}}),
                           articleJson("b", "c1", {{"related_article_ids", {"gone"}}})}));
  PageHarness withRelated(c);
  // Article a has related b, so there are four cards with three gaps of 14.
  EXPECT_EQ(cardGaps(withRelated.page()), (std::vector<int>{14, 14, 14}));
  PageHarness without(c, 1);
  // b's only related id is unknown, so the related card is absent but its spacing stays: the last
  // gap is 14 + 14 = 28.
  EXPECT_EQ(cardGaps(without.page()), (std::vector<int>{14, 28}));
}

TEST(HelpArticlePageTest, RelatedArticlesSkipUnknownIdsAndReplaceThePage) {
  const auto c =
      content(Json::array({articleJson("a", "c1", {{"related_article_ids", {"missing", "b", "b"}}}),
                           articleJson("b", "c1", {{"related_article_ids", {"gone"}}})}));
  PageHarness h(c);
  // "missing" is skipped, but "b" listed twice gives two tiles, so duplicates are not merged.
  auto tiles = h.page()->findChildren<ui::HelpArticleTile*>();
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_EQ(tiles[0]->articleId(), "b");
  // The tile's icon comes from the related article's category, c1 with "wifi".
  EXPECT_EQ(tiles[0]->iconName(), "wifi");
  tiles[0]->click();
  QApplication::processEvents();
  // The related article replaces the page rather than stacking on it, so the depth stays at 2.
  EXPECT_EQ(h.stack->depth(), 2);
  EXPECT_EQ(h.page()->inputs().article.id(), "b");
  // No related id names an article: no related card.
  EXPECT_EQ(h.page()->findChild<QWidget*>("marlune-help-related"), nullptr);
  // The report callback carries over.
  h.page()->findChild<QPushButton*>("marlune-help-article-report")->click();
  EXPECT_EQ(h.reports, 1);
  // One Back from the replacing page returns to the root.
  static_cast<QAbstractButton*>(h.page()->backButton())->click();
  EXPECT_EQ(h.stack->depth(), 1);
}

// Escape is the keyboard's back button.
TEST(HelpArticlePageTest, EscapeGoesBackAsTheBackButtonDoes) {
  // One article pushed over the root gives depth 2.
  PageHarness h(content(Json::array({articleJson("a", "c1")})));
  ASSERT_EQ(h.stack->depth(), 2);
  // The window must be active and focus must sit inside the page for the key to reach it.
  QApplication::setActiveWindow(&h.window);
  h.page()->backButton()->setFocus(Qt::TabFocusReason);
  // The key goes to whatever holds focus, as a real key press would.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(h.stack->depth(), 1);
}

}  // namespace
