// The help center page's panels, its loads and its category and search filtering.
#include "app/ui/help/help_page_view.h"

#include <QAction>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/legal_opener.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/settings_row.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/foundation/reading_order.h"
#include "app/ui/help/category_grid_layout.h"
#include "app/ui/help/chip_strip.h"
#include "app/ui/help/glyph.h"
#include "app/ui/help/help_article_page.h"
#include "app/ui/help/help_article_tile.h"
#include "app/ui/help/help_card.h"
#include "app/ui/help/help_category_card.h"
#include "app/ui/help/help_category_chip.h"
#include "app/ui/help/help_look.h"
#include "app/ui/help/issue_report_page.h"
#include "app/ui/help/text_block.h"
#include "platform/async.h"

namespace ui {

using namespace help_page;

namespace {

// Milliseconds for the animated scroll to the articles panel.
constexpr auto kScrollDuration = 420;
// Fraction of the free viewport height left above the articles panel when scrolling to it.
constexpr qreal kScrollAlignment = 0.08;

// Builds a styled push button. The icon, when given, is tinted onPrimary on filled buttons and
// primary on the others, at 18 by 18.
QPushButton* button(const QString& text, ButtonVariant variant, const QString& name,
                    const QString& iconName = {}) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  setButtonVariant(b, variant);
  if (!iconName.isEmpty()) {
    b->setIcon(icon(
        iconName, variant == ButtonVariant::filled ? colorsOf(b).onPrimary : colorsOf(b).primary));
    b->setIconSize(QSize(18, 18));
  }
  return b;
}

// The search card: the panel with a soft teal-to-sky wash over its surface.
class GradientPanel : public Panel {
 public:
  using Panel::Panel;

 protected:
  // Paints the normal panel first, then lays a tertiary-to-sky gradient over the card, inset by 1
  // so the card's edge still shows. The wash is a little stronger in the dark brightness (alpha
  // 0.16 and 0.06 against 0.12 and 0.04).
  void paintEvent(QPaintEvent* event) override {
    Panel::paintEvent(event);
    const bool dark = brightnessOf(this) == Brightness::dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(cardRect()).adjusted(1, 1, -1, -1);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    const ColorTable& t = colorsOf(this);
    g.setColorAt(0, withAlpha(t.tertiary, dark ? 0.16 : 0.12));
    g.setColorAt(1, withAlpha(t.sky, dark ? 0.06 : 0.04));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, radius(), radius());
  }
};

// Walks up from the widget's parent and returns the first scroll area that is not the category
// chip strip's own horizontal one.
QScrollArea* enclosingScrollArea(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      if (area->objectName() != QLatin1String("marlune-help-category-strip")) return area;
    }
  }
  return nullptr;
}

// Runs after a successful report. It pops the report page and shows the result's message, but only
// while both the page stack and the message area still exist.
QCoro::Task<> closeReportAndAnnounce(QPointer<PageStack> stack, QPointer<MessageArea> messages,
                                     HelpIssueReportResult result) {
  if (stack && messages) {
    stack->pop();
    messages->showMessage(result.message());
  }
  co_return;
}

}  // namespace

// For example, 700 wide gives 2 columns, 820 gives 3 and 559 gives 1.
int helpGridColumns(int width) { return width >= 820 ? 3 : width >= 560 ? 2 : 1; }

HelpPageView::HelpPageView(Callbacks callbacks, platform::UrlOpener& urlOpener, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), urlOpener_(urlOpener) {
  setObjectName(QStringLiteral("marlune-help-page"));
  scroll_.setDuration(kScrollDuration);
  scroll_.setEasingCurve(QEasingCurve::OutCubic);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* page;
  // The page column is capped at kPageMaxWidth and pinned to the top. The trailing zero stretch
  // keeps it at the left when the view is wider.
  QWidget* pageBox = columnBox(&page, 14);
  pageBox->setMaximumWidth(kPageMaxWidth);
  outer->addWidget(pageBox, 1, Qt::AlignTop);
  outer->addStretch(0);

  QVBoxLayout* header;
  QWidget* headerBox = columnBox(&header, 4);
  header->setContentsMargins(kShadowInset, 0, kShadowInset, 0);
  header->addWidget(plainLabel(QStringLiteral("Help Center"), TextRole::headlineSmall, nullptr,
                               {.wrap = true, .bold = true}));
  header->addWidget(
      plainLabel(QStringLiteral("Find answers, connection fixes, and support options."),
                 TextRole::bodyMedium, nullptr, {.wrap = true, .muted = true}));
  page->addWidget(headerBox);
  page->addWidget(searchPanel());
  QWidget* bodyBox = columnBox(&bodyLayout_, 0);
  page->addWidget(bodyBox);
  page->addWidget(legalPanel());

  // The first render shows the loading panel, since no content and no failure exist yet. The load
  // is tagged with the current generation so that a later reload can make it stale.
  render();
  platform::fireAndForget(load(QPointer<HelpPageView>(this), generation_));
}

HelpPageView::~HelpPageView() = default;

void HelpPageView::changeEvent(QEvent* event) {
  // The theme arrives as a style and a palette change: the field's icon is tinted for it.
  if (searchIcon_ &&
      (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)) {
    searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  }
  QWidget::changeEvent(event);
}

QWidget* HelpPageView::searchPanel() {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 12);
  layout->addWidget(plainLabel(QStringLiteral("How can we help?"), TextRole::titleMedium, nullptr,
                               {.wrap = true, .bold = true}));
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  search_ = new QLineEdit;
  search_->setFont(textFont(TextRole::bodyMedium));
  search_->setObjectName(QStringLiteral("marlune-help-search"));
  search_->setPlaceholderText(QStringLiteral("Search connection, billing, DNS..."));
  search_->setAccessibleName(QStringLiteral("Search help articles"));
  search_->setClearButtonEnabled(true);
  // Dense: less padding than the other fields.
  search_->setStyleSheet(
      QStringLiteral("QLineEdit { padding: 8px 10px; }"
                     " QLineEdit:focus { padding: 7px 9px; }"));
  searchIcon_ = search_->addAction(icon(QStringLiteral("search"), mutedText(this)),
                                   QLineEdit::LeadingPosition);
  // The query is always stored, even while loading, so a body built later filters by it. The list
  // is refiltered at once only when content is showing.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    query_ = text;
    if (body_ == Body::content) syncSelection();
  });
  row->addWidget(search_, 1);
  QPushButton* report = button(QStringLiteral("Report"), ButtonVariant::filled,
                               QStringLiteral("marlune-help-report"), QStringLiteral("bug_report"));
  connect(report, &QPushButton::clicked, this, [this] { openIssueReport(this); });
  row->addWidget(report);
  layout->addLayout(row);
  // 18 inner margins on every side and a corner radius of 22.
  return new GradientPanel(box, QMargins(18, 18, 18, 18), 22);
}

QWidget* HelpPageView::loadingPanel() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("marlune-help-loading"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  auto* square = new QWidget;
  square->setFixedSize(44, 44);
  QColor tint = colorsOf(square).primary;
  // About 12% opacity (30 of 255) over the primary colour for the spinner's backdrop.
  tint.setAlpha(30);
  square->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 12px;").arg(tint.name(QColor::HexArgb)));
  // The spinner is 20 across inside the 44 square, so (44 - 20) / 2 = 12 on each side centres it.
  auto* ring = new Spinner(20, 2.5, square);
  ring->setColor(colorsOf(square).primary);
  ring->move(12, 12);
  row->addWidget(square, 0, Qt::AlignTop);
  QVBoxLayout* texts;
  QWidget* textBox = columnBox(&texts, 2);
  texts->addWidget(plainLabel(QStringLiteral("Loading help articles"), TextRole::titleSmall,
                              nullptr, {.wrap = true, .bold = true}));
  texts->addWidget(plainLabel(QStringLiteral("Fetching the latest mobile help center content."),
                              TextRole::bodySmall, nullptr, {.wrap = true, .muted = true}));
  row->addWidget(textBox, 1);
  return helpCard(box);
}

QWidget* HelpPageView::errorPanel() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("marlune-help-error"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(new Glyph(QStringLiteral("cloud_off"), 28, colorsOf(this).rose), 0, Qt::AlignTop);
  // The load's error text goes on a second line; errorText() reads it back through this block's
  // object name.
  auto* text =
      new TextBlock(QStringLiteral("Could not load help articles right now.\n") + loadError_,
                    TextRole::bodyMedium, 1.4);
  text->setObjectName(QStringLiteral("marlune-help-error-text"));
  row->addWidget(text, 1, Qt::AlignVCenter);
  QPushButton* retry = button(QStringLiteral("Retry"), ButtonVariant::outlined,
                              QStringLiteral("marlune-help-retry"));
  // Retry starts a new generation rather than calling load directly, so any load still running is
  // ignored when it finishes.
  connect(retry, &QPushButton::clicked, this, &HelpPageView::reload);
  row->addWidget(retry, 0, Qt::AlignVCenter);
  return helpCard(box);
}

QWidget* HelpPageView::legalPanel() {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 4);
  box->setObjectName(QStringLiteral("marlune-help-legal"));
  layout->addWidget(plainLabel(QStringLiteral("Legal"), TextRole::titleMedium, nullptr,
                               {.wrap = true, .bold = true}));
  layout->addWidget(
      plainLabel(QStringLiteral("The terms of the service and how Marlune handles your data."),
                 TextRole::bodySmall, nullptr, {.wrap = true, .muted = true}));
  struct Row {
    QString title;
    QString subtitle;
    QString name;
    QString (*url)();
  };
  const Row rows[] = {
      {QStringLiteral("Terms of Use (EULA)"),
       QStringLiteral("The agreement that covers your use of the service."),
       QStringLiteral("marlune-help-legal-terms"), &termsOfServiceUrl},
      {QStringLiteral("Privacy Policy"),
       QStringLiteral("What Marlune collects, and what it never logs."),
       QStringLiteral("marlune-help-legal-privacy"), &privacyPolicyUrl},
  };
  for (const Row& row : rows) {
    QPushButton* open = button(QStringLiteral("Open"), ButtonVariant::outlined, row.name,
                               QStringLiteral("open_in_new"));
    // Each row's URL is fetched once, when the panel is built, and captured by value in its
    // button's handler.
    const QString url = row.url();
    connect(open, &QPushButton::clicked, this, [this, url] {
      platform::fireAndForget(openLegalUrlFromScreen(QPointer<QWidget>(this), urlOpener_, url));
    });
    layout->addWidget(new SettingsRow(row.title, row.subtitle, open));
  }
  return helpCard(box);
}

// Loads in two steps: the cache first, then the network. After every await it stops if the view is
// gone or a reload has bumped the generation. The callbacks are copied up front so the calls do
// not go through members after the coroutine resumes.
QCoro::Task<> HelpPageView::load(QPointer<HelpPageView> self, int generation) {
  auto cachedCall = callbacks_.loadCachedContent;
  auto loadCall = callbacks_.loadContent;
  if (cachedCall) {
    // A cache that cannot be read counts as none.
    QCoro::Task<std::optional<HelpCenterContent>> cachedTask = cachedCall();
    auto cached = co_await platform::tryAwait(std::move(cachedTask));
    if (!self || generation != generation_) co_return;
    // Only a readable, non-empty cache replaces the content. Bumping the version makes render
    // rebuild the body.
    if (cached.ok() && cached.value()) {
      lastContent_ = std::move(*cached.value());
      ++contentVersion_;
      render();
    }
  }
  // With no network loader, whatever the cache gave stays as the final state.
  if (!loadCall) co_return;
  QCoro::Task<HelpCenterContent> networkTask = loadCall();
  auto network = co_await platform::tryAwait(std::move(networkTask));
  if (!self || generation != generation_) co_return;
  if (network.ok()) {
    lastContent_ = std::move(network.value());
    ++contentVersion_;
    loadFailed_ = false;
  } else {
    // A failed network load keeps any cached content. Render prefers content over the error, so
    // the error panel appears only when nothing was ever loaded.
    loadFailed_ = true;
    loadError_ = network.errorText();
  }
  render();
}

// Clears the failure before rendering, so the loading panel replaces the error panel, unless
// content is already there, which stays shown.
void HelpPageView::reload() {
  ++generation_;
  loadFailed_ = false;
  loadError_.clear();
  render();
  platform::fireAndForget(load(QPointer<HelpPageView>(this), generation_));
}

void HelpPageView::render() {
  // Content wins over an error, and an error over loading. The body is rebuilt only when its kind
  // changes or newer content has arrived than the one it was built from.
  const Body next = lastContent_ ? Body::content : loadFailed_ ? Body::error : Body::loading;
  if (next == body_ && bodyWidget_ && (next != Body::content || builtVersion_ == contentVersion_))
    return;
  body_ = next;
  if (bodyWidget_) {
    // Later: the old body may hold the button whose click got us here.
    bodyLayout_->removeWidget(bodyWidget_);
    bodyWidget_->hide();
    bodyWidget_->deleteLater();
  }
  // Every pointer into the old body is dropped here, because those widgets are already queued for
  // deletion; accessors and syncSelection check these pointers for null.
  bodyWidget_ = nullptr;
  grid_ = articlesPanel_ = errorPanel_ = nullptr;
  articlesTitle_ = articlesCount_ = nullptr;
  articlesList_ = nullptr;
  chips_.clear();
  cards_.clear();
  switch (body_) {
    case Body::loading:
      bodyWidget_ = loadingPanel();
      break;
    case Body::error:
      bodyWidget_ = errorPanel_ = errorPanel();
      break;
    case Body::content:
      buildContent();
      break;
  }
  bodyLayout_->addWidget(bodyWidget_);
  // The body is built after the parts under it: Tab follows what shows, top to bottom.
  orderTabsAsLaidOut(this);
}

// Builds the body from the current content: the chip strip with "All" first and then one chip per
// category in content order, the category grid, the filtered articles card and the support card.
// syncSelection depends on that chip order.
void HelpPageView::buildContent() {
  builtVersion_ = contentVersion_;
  const HelpCenterContent& content = *lastContent_;
  QVBoxLayout* layout;
  bodyWidget_ = columnBox(&layout, 14);

  auto* strip = new ChipStrip;
  auto* all = new HelpCategoryChip(QStringLiteral("All"), QStringLiteral("check"),
                                   [this] { selectCategory(std::nullopt); });
  all->setObjectName(QStringLiteral("marlune-help-chip-all"));
  chips_.push_back(all);
  strip->addChip(all);
  for (const HelpCenterCategory& category : content.categories()) {
    const QString id = category.id();
    auto* chip = new HelpCategoryChip(category.title(), helpIcon(category.icon()),
                                      [this, id] { selectCategory(id); });
    chip->setObjectName(QStringLiteral("marlune-help-chip-") + id);
    chips_.push_back(chip);
    strip->addChip(chip);
  }
  layout->addWidget(strip);

  grid_ = new QWidget;
  grid_->setObjectName(QStringLiteral("marlune-help-category-grid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  grid_->setSizePolicy(policy);
  auto* gridLayout = new CategoryGridLayout(grid_);
  for (const HelpCenterCategory& category : content.categories()) {
    const QString id = category.id();
    // Counts the articles whose category id equals this category's id, so categories sharing an id
    // get the same count.
    const auto count =
        std::count_if(content.articles().begin(), content.articles().end(),
                      [&](const HelpCenterArticle& a) { return a.categoryId() == id; });
    auto* cardButton =
        new HelpCategoryCard(category, static_cast<int>(count), [this, id] { toggleCategory(id); });
    cards_.push_back(cardButton);
    gridLayout->addWidget(cardButton);
  }
  layout->addWidget(grid_);

  QVBoxLayout* panel;
  QWidget* panelBox = columnBox(&panel, 6);
  auto* head = new QHBoxLayout;
  articlesTitle_ =
      plainLabel(QString(), TextRole::titleMedium, nullptr, {.wrap = true, .bold = true});
  articlesTitle_->setObjectName(QStringLiteral("marlune-help-articles-title"));
  head->addWidget(articlesTitle_, 1);
  articlesCount_ = plainLabel(QString(), TextRole::titleSmall, nullptr,
                              {.wrap = true, .bold = true, .muted = true});
  articlesCount_->setObjectName(QStringLiteral("marlune-help-articles-count"));
  articlesCount_->setWordWrap(false);
  head->addWidget(articlesCount_);
  panel->addLayout(head);
  QWidget* listBox = columnBox(&articlesList_, 2);
  panel->addWidget(listBox);
  articlesPanel_ = helpCard(panelBox);
  articlesPanel_->setObjectName(QStringLiteral("marlune-help-articles"));
  layout->addWidget(articlesPanel_);

  auto* support = new QWidget;
  support->setObjectName(QStringLiteral("marlune-help-support"));
  auto* supportRow = new QHBoxLayout(support);
  supportRow->setContentsMargins(0, 0, 0, 0);
  supportRow->setSpacing(12);
  supportRow->addWidget(new Glyph(QStringLiteral("privacy_tip"), 22), 0, Qt::AlignVCenter);
  auto* note = new TextBlock(content.support().privacyNote(), TextRole::bodySmall, 1.35);
  note->setColor(TextColor::muted);
  supportRow->addWidget(note, 1, Qt::AlignVCenter);
  QPushButton* reportIssue = button(QStringLiteral("Report issue"), ButtonVariant::text,
                                    QStringLiteral("marlune-help-support-report"));
  connect(reportIssue, &QPushButton::clicked, this, [this] { openIssueReport(this); });
  supportRow->addWidget(reportIssue);
  layout->addWidget(helpCard(support));

  // Fills the articles list and the selection marks for the current category and query.
  syncSelection();
}

// Marks chips and cards and rebuilds the article tiles for the selected category and the current
// query. It does nothing before content is built.
void HelpPageView::syncSelection() {
  if (!lastContent_ || !articlesList_) return;
  const HelpCenterContent& content = *lastContent_;
  for (size_t i = 0; i < chips_.size(); ++i) {
    // Chip 0 is "All" and is selected when no category is chosen. Chip i stands for category i -
    // 1, because buildContent adds the chips in the categories' order.
    chips_[i]->setSelected(i == 0 ? !selectedCategoryId_
                                  : selectedCategoryId_ &&
                                        content.categories()[i - 1].id() == *selectedCategoryId_);
  }
  for (HelpCategoryCard* c : cards_)
    c->setSelected(selectedCategoryId_ && c->categoryId() == *selectedCategoryId_);

  const HelpCenterCategory* selected =
      selectedCategoryId_ ? findHelpCategory(content, *selectedCategoryId_) : nullptr;
  // A later category with the same id takes the name.
  if (selectedCategoryId_) {
    for (const HelpCenterCategory& c : content.categories()) {
      if (c.id() == *selectedCategoryId_) selected = &c;
    }
  }
  articlesTitle_->setText(selected ? selected->title() : QStringLiteral("Articles"));

  // Old tiles are hidden and deleted later, not at once, since the tap that led here may have come
  // from one of them.
  while (QLayoutItem* item = articlesList_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  int shown = 0;
  for (const HelpCenterArticle& article : content.articles()) {
    if (selectedCategoryId_ && article.categoryId() != *selectedCategoryId_) continue;
    if (!article.matches(query_)) continue;
    ++shown;
    const HelpCenterCategory* category = nullptr;
    // No break: when several categories share the id, the last one gives the tile its look, the
    // same rule the title follows.
    for (const HelpCenterCategory& c : content.categories()) {
      if (c.id() == article.categoryId()) category = &c;
    }
    // The tile's handler keeps its own copy of the article, so a later content reload does not
    // leave it pointing into replaced data.
    const HelpCenterArticle copy = article;
    articlesList_->addWidget(
        new HelpArticleTile(article, category, [this, copy] { openArticle(copy); }));
  }
  articlesCount_->setText(QString::number(shown));
  // With no match, a single row offers the issue report instead; the count label still reads 0.
  if (shown == 0) {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("marlune-help-empty"));
    auto* row = new QHBoxLayout(empty);
    row->setContentsMargins(4, 8, 0, 4);
    row->setSpacing(12);
    row->addWidget(new Glyph(QStringLiteral("search_off"), 22), 0, Qt::AlignVCenter);
    auto* text = new TextBlock(
        QStringLiteral("No matching articles. You can report the issue and include logs."),
        TextRole::bodyMedium, 1.35);
    text->setColor(TextColor::muted);
    row->addWidget(text, 1, Qt::AlignVCenter);
    QPushButton* report = button(QStringLiteral("Report"), ButtonVariant::text,
                                 QStringLiteral("marlune-help-empty-report"));
    connect(report, &QPushButton::clicked, this, [this] { openIssueReport(this); });
    row->addWidget(report);
    articlesList_->addWidget(empty);
  }
  orderTabsAsLaidOut(this);
}

// The scroll is queued rather than called directly, so it runs after the list has been rebuilt and
// laid out.
void HelpPageView::selectCategory(std::optional<QString> id) {
  selectedCategoryId_ = std::move(id);
  syncSelection();
  // After the next frame, once the panel has its new height.
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<HelpPageView>(this)] {
        if (self) self->scrollToArticles();
      },
      Qt::QueuedConnection);
}

// Tapping the card of the selected category clears the filter; tapping any other card selects it.
void HelpPageView::toggleCategory(const QString& id) {
  if (selectedCategoryId_ && *selectedCategoryId_ == id) {
    selectCategory(std::nullopt);
  } else {
    selectCategory(id);
  }
}

// Forces a layout pass so the panel's position is current, then animates the vertical scroll bar.
// The target is top - (viewport - panel height) x 0.08, clamped to the bar's range. For example,
// top 600, viewport 800 and panel 300 give 600 - 40 = 560.
void HelpPageView::scrollToArticles() {
  QScrollArea* area = enclosingScrollArea(this);
  if (!area || !articlesPanel_ || !area->widget()) return;
  if (QLayout* l = area->widget()->layout()) l->activate();
  QScrollBar* bar = area->verticalScrollBar();
  const int top = articlesPanel_->mapTo(area->widget(), QPoint(0, 0)).y();
  const int viewport = area->viewport()->height();
  const int target = std::clamp(
      static_cast<int>(std::lround(top - (viewport - articlesPanel_->height()) * kScrollAlignment)),
      bar->minimum(), bar->maximum());
  // Stops any scroll still running and drops its old connection, so only the newest target drives
  // the bar.
  scroll_.stop();
  scroll_.disconnect(this);
  scroll_.setStartValue(bar->value());
  scroll_.setEndValue(target);
  connect(&scroll_, &QVariantAnimation::valueChanged, this,
          [bar = QPointer<QScrollBar>(bar)](const QVariant& v) {
            if (bar) bar->setValue(v.toInt());
          });
  scroll_.start();
}

// The article page gets its own copy of the loaded content. Its report action opens the issue
// report from whatever page is on top of the stack at the moment it is used.
void HelpPageView::openArticle(const HelpCenterArticle& article) {
  PageStack* stack = PageStack::of(this);
  if (!stack || !lastContent_) return;
  QPointer<HelpPageView> self(this);
  auto onReport = [self, stack = QPointer<PageStack>(stack)] {
    if (self && stack) self->openIssueReport(stack->currentWidget());
  };
  stack->push(new HelpArticlePage(HelpArticlePage::Inputs{*lastContent_, article},
                                  HelpArticlePage::Callbacks{onReport}));
}

// Nothing happens without a page stack. On success, the report page is closed and its message
// shown through the message area found from the widget it was opened from.
void HelpPageView::openIssueReport(QWidget* from) {
  QPointer<PageStack> stack = PageStack::of(from);
  QPointer<MessageArea> messages = MessageArea::of(from);
  if (!stack) return;
  IssueReportPage::Callbacks callbacks;
  callbacks.onSubmit = callbacks_.submitIssueReport;
  callbacks.onSuccess = [stack, messages](HelpIssueReportResult result) {
    return closeReportAndAnnounce(stack, messages, std::move(result));
  };
  stack->push(new IssueReportPage(std::move(callbacks)));
}

QString HelpPageView::errorText() const {
  if (!errorPanel_) return {};
  auto* text = errorPanel_->findChild<TextBlock*>(QStringLiteral("marlune-help-error-text"));
  return text ? text->text() : QString();
}

QString HelpPageView::articlesTitle() const {
  return articlesTitle_ ? articlesTitle_->text() : QString();
}

// Reads the number back from the count label's text; it is 0 when no content body exists.
int HelpPageView::articlesCount() const {
  return articlesCount_ ? articlesCount_->text().toInt() : 0;
}

// Collects only the article tiles, skipping the empty-result row.
std::vector<HelpArticleTile*> HelpPageView::articleTiles() const {
  std::vector<HelpArticleTile*> out;
  if (!articlesList_) return out;
  for (int i = 0; i < articlesList_->count(); ++i) {
    if (auto* tile = qobject_cast<HelpArticleTile*>(articlesList_->itemAt(i)->widget()))
      out.push_back(tile);
  }
  return out;
}

std::vector<HelpCategoryCard*> HelpPageView::categoryCards() const { return cards_; }

int HelpPageView::gridColumns() const {
  if (!grid_) return 0;
  // The grid's layout is always the CategoryGridLayout that buildContent installs, and grid_
  // exists only while content is showing.
  return static_cast<CategoryGridLayout*>(grid_->layout())->columns();
}

}  // namespace ui
