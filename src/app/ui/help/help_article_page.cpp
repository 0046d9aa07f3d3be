// The help article page, pushed on the page stack; a related article replaces it.
#include "app/ui/help/help_article_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/flow_layout.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/status_badge.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/help_article_block_view.h"
#include "app/ui/help/help_article_tile.h"
#include "app/ui/help/help_card.h"
#include "app/ui/help/help_look.h"
#include "app/ui/help/pushed_page.h"
#include "app/ui/help/text_block.h"

namespace ui {

namespace {

constexpr int kArticleMaxWidth = 780;
// Tags past this count are dropped by tags().mid(0, kMaxTags), so an article with nine tags shows
// its first six.
constexpr int kMaxTags = 6;

// Builds the filled "Report" button with an 18×18 bug_report icon; onReport is copied into the
// click handler and tested there, so an empty callback leaves the click doing nothing.
QPushButton* reportButton(const std::function<void()>& onReport, const QString& name) {
  auto* button = new QPushButton(QStringLiteral("Report"));
  button->setObjectName(name);
  button->setIcon(icon(QStringLiteral("bug_report"), helpHues().onPrimary));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  setButtonVariant(button, ButtonVariant::filled);
  QObject::connect(button, &QPushButton::clicked, button, [onReport] {
    if (onReport) onReport();
  });
  return button;
}

}  // namespace

// Members are initialised before the body runs, so barTitle() and the card builders below read the
// moved inputs_ and not the moved-from parameter. Cards go into the frame's column in a fixed
// order: header, body, related (only when the article lists related ids) and support.
HelpArticlePage::HelpArticlePage(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-help-article-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  frame_ = new PushedPage(barTitle(), std::nullopt, TextRole::titleMedium, true, kArticleMaxWidth,
                          QStringLiteral("marlune-help-article-back"));
  outer->addWidget(frame_);
  CardColumnLayout* column = frame_->column();
  column->addWidget(headerCard());

  QVBoxLayout* body;
  // Spacing is 0 because each block view adds its own bottom gap.
  QWidget* blocks = columnBox(&body, 0);
  blocks->setObjectName(QStringLiteral("marlune-help-article-body"));
  // One view per body block; its type word decides how it is drawn, and any word it does not know
  // is shown as plain text.
  for (const HelpCenterBlock& block : inputs_.article.body())
    body->addWidget(new HelpArticleBlockView(block));
  column->addWidget(helpCard(blocks));

  // Even with ids present, the panel can come back as a bare spacer when none of them resolve.
  if (!inputs_.article.relatedIds().isEmpty()) column->addWidget(relatedPanel());
  column->addWidget(supportCard());
}

QString HelpArticlePage::barTitle() const {
  const HelpCenterCategory* category =
      findHelpCategory(inputs_.content, inputs_.article.categoryId());
  return category ? category->title() : QStringLiteral("Help article");
}

QWidget* HelpArticlePage::backButton() const { return frame_->backButton(); }

QWidget* HelpArticlePage::headerCard() {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 10);
  auto* title =
      plainLabel(inputs_.article.title(), TextRole::headlineSmall, nullptr, {.wrap = true});
  title->setObjectName(QStringLiteral("marlune-help-article-headline"));
  layout->addWidget(title);
  if (!inputs_.article.summary().isEmpty()) {
    auto* summary = new TextBlock(inputs_.article.summary(), TextRole::bodyMedium, 1.4);
    summary->setColor(TextColor::muted);
    layout->addWidget(summary);
  }
  if (!inputs_.article.tags().isEmpty()) {
    auto* tags = new QWidget;
    tags->setObjectName(QStringLiteral("marlune-help-article-tags"));
    auto* flow = new FlowLayout(tags, 6, 6);
    flow->setContentsMargins(0, 2, 0, 0);
    for (const QString& tag : inputs_.article.tags().mid(0, kMaxTags))
      flow->addWidget(new StatusBadge(tag, mutedSurface(this), mutedText(this)));
    layout->addWidget(tags);
  }
  return helpCard(box, 20);
}

// findChildren searches all descendants, so every StatusBadge on the page is recoloured, each
// keeping its label.
void HelpArticlePage::recolourTags() {
  for (StatusBadge* badge : findChildren<StatusBadge*>())
    badge->set(badge->label(), mutedSurface(this), mutedText(this));
}

// The base handler runs first; the badges then get fresh colours, because theirs were fixed when
// they were created.
void HelpArticlePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
    recolourTags();
}

// Each related id is resolved by a linear search over content.articles(), and ids with no match
// are skipped. The heading goes in just before the first tile that resolves, so ids {a, x, b} with
// x unknown give the heading and two tiles, and ids that all fail give no heading.
QWidget* HelpArticlePage::relatedPanel() {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 4);
  box->setObjectName(QStringLiteral("marlune-help-related"));
  int tiles = 0;
  for (const QString& id : inputs_.article.relatedIds()) {
    const auto& articles = inputs_.content.articles();
    const auto it = std::find_if(articles.begin(), articles.end(),
                                 [&](const HelpCenterArticle& a) { return a.id() == id; });
    if (it == articles.end()) continue;
    if (tiles++ == 0) {
      auto* heading = plainLabel(QStringLiteral("Related articles"), TextRole::titleMedium, nullptr,
                                 {.wrap = true});
      heading->setContentsMargins(0, 0, 0, 6);
      layout->addWidget(heading);
    }
    // A copy, captured by value in the tap handler, so the handler holds its own article and not a
    // reference into the content's list.
    const HelpCenterArticle related = *it;
    layout->addWidget(new HelpArticleTile(related,
                                          findHelpCategory(inputs_.content, related.categoryId()),
                                          [this, related] { openRelated(related); }));
  }
  if (tiles == 0) {
    // A card of no height: only the gap before it remains.
    auto* empty = new QWidget;
    empty->setFixedHeight(panelShadowMargins().top() + panelShadowMargins().bottom());
    // box was created without a parent and never added to one, so deleting it here frees it along
    // with its layout and children.
    delete box;
    return empty;
  }
  return helpCard(box);
}

// Without a PageStack ancestor the tap does nothing. Otherwise the new page, built from this
// page's content and callbacks, goes in through replaceTop instead of being pushed.
void HelpArticlePage::openRelated(const HelpCenterArticle& article) {
  PageStack* stack = PageStack::of(this);
  if (!stack) return;
  stack->replaceTop(new HelpArticlePage(Inputs{inputs_.content, article}, callbacks_));
}

// The issue-report entry takes the spare width (stretch 1) and the button keeps its natural width;
// both are centred vertically.
QWidget* HelpArticlePage::supportCard() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  auto* entry =
      new TextBlock(inputs_.content.support().issueReportEntry(), TextRole::bodyMedium, 1.4);
  entry->setColor(TextColor::muted);
  row->addWidget(entry, 1, Qt::AlignVCenter);
  row->addWidget(reportButton(callbacks_.onReport, QStringLiteral("marlune-help-article-report")),
                 0, Qt::AlignVCenter);
  return helpCard(box);
}

}  // namespace ui
