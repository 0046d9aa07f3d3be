/*
 * Builds the views of a help article's body and the help screens around it. HelpArticleBlockView
 * maps a block's type word to a Kind with kindOf and hands the block to one builder: numbered
 * steps, checked bullets, a tinted callout or warning box, a list of collapsible FAQ rows, link
 * text or plain text. helpIcon and helpColor turn a category's icon word into an icon name and an
 * accent through one lookup table, with colours read from the light colour table. HelpArticlePage
 * stacks a header, the body blocks, related article tiles and a support row into cards, and
 * tapping a related tile replaces the page on the page stack.
 */
#include "app/ui/help/help_center_views.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/api/control_plane/json.h"
#include "app/ui/foundation/art.h"
#include "app/ui/help/help_widgets.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/flow_layout.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/status_badge.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/page_stack.h"

namespace ui {

namespace {

constexpr int kArticleMaxWidth = 780;
// Bottom margin of every block view; the body column has no spacing, so blocks stand 16 apart.
constexpr int kBlockGap = 16;
// Tags past the first six are dropped in headerCard.
constexpr int kMaxTags = 6;
// The article's hues (step numbers, bullets, callouts, links, category icons) read the same in
// both brightnesses, so views built before they are themed take them from the light table.
const ColorTable& hues() { return colors(Brightness::light); }

// One row of the look table: the icon word matched, the icon name drawn, and a pointer to the
// ColorTable member that gives its accent.
struct HelpLook {
  const char* name;
  const char* icon;
  QColor ColorTable::*color;
};

// Searched in order by exact name. "wifi" and "book" share the slate accent, and names not listed
// fall back in helpIcon and helpColor.
constexpr HelpLook kHelpLooks[] = {
    {"sparkles", "auto_awesome", &ColorTable::violet},
    {"shield_check", "verified_user", &ColorTable::sky},
    {"user", "person", &ColorTable::green},
    {"credit_card", "credit_card", &ColorTable::amber},
    {"lock", "lock", &ColorTable::tertiary},
    {"wrench", "construction", &ColorTable::rose},
    {"fingerprint", "fingerprint", &ColorTable::indigo},
    {"wifi", "wifi", &ColorTable::slate},
    {"book", "menu_book", &ColorTable::slate},
};

// A linear scan that returns the first exact, case-sensitive match, or nullptr.
const HelpLook* lookFor(const QString& name) {
  for (const HelpLook& look : kHelpLooks) {
    if (name == QLatin1String(look.name)) return &look;
  }
  return nullptr;
}

QString itemText(const Json& item) { return control_plane::scalarText(item); }

// Non-string items are dropped, so step numbers count only the strings kept: items ["Open", 3,
// "Save"] give step 1 "Open" and step 2 "Save".
QStringList textItems(const HelpCenterBlock& block) {
  QStringList out;
  for (const Json& item : block.items()) {
    if (item.is_string()) out << itemText(item);
  }
  return out;
}

// The number of a step in a small teal circle.
class StepBadge : public QWidget {
 public:
  StepBadge(int number, QWidget* parent = nullptr) : QWidget(parent), number_(number) {
    setObjectName(QStringLiteral("marlune-help-step-number"));
    setProperty("number", number);
    setFixedSize(24, 24);
    QFont f = textFont(TextRole::labelMedium);
    f.setWeight(QFont::Bold);
    setFont(f);
  }
  int number() const { return number_; }

 protected:
  // A filled tertiary circle over the whole widget, with the number centred in the onHue colour.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorsOf(this).tertiary);
    p.drawEllipse(QRectF(rect()));
    p.setPen(colorsOf(this).onHue);
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

// A row: a leading widget aligned to the top, then the text.
QWidget* leadRow(QWidget* lead, QWidget* text, int leadTop = 0) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* leadBox = new QVBoxLayout;
  leadBox->setContentsMargins(0, leadTop, 0, 0);
  leadBox->addWidget(lead);
  leadBox->addStretch(1);
  layout->addLayout(leadBox);
  layout->addWidget(text, 1);
  return row;
}

// Numbers run from 1 in item order, one badge per item.
QWidget* stepsView(const QStringList& items) {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 10);
  box->setObjectName(QStringLiteral("marlune-help-block-steps"));
  int number = 0;
  for (const QString& item : items) {
    auto* text = new TextBlock(item, TextRole::bodyMedium, 1.35);
    layout->addWidget(leadRow(new StepBadge(++number), text, 0));
  }
  return box;
}

QWidget* bulletsView(const QStringList& items) {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 8);
  box->setObjectName(QStringLiteral("marlune-help-block-bullets"));
  for (const QString& item : items) {
    auto* mark = new Glyph(QStringLiteral("check"), 18, hues().green);
    mark->setObjectName(QStringLiteral("marlune-help-bullet-check"));
    layout->addWidget(leadRow(mark, new TextBlock(item, TextRole::bodyMedium, 1.35), 1));
  }
  return box;
}

// A rounded box tinted with the accent: icon and bold text in the accent colour.
class CalloutBox : public QWidget {
 public:
  // The accent is amber for a warning and sky otherwise; that one colour tints the icon, the bold
  // text and the box's frame and fill.
  CalloutBox(const QString& text, bool warning, QWidget* parent = nullptr)
      : QWidget(parent), accent_(warning ? hues().amber : hues().sky) {
    setObjectName(warning ? QStringLiteral("marlune-help-block-warning")
                          : QStringLiteral("marlune-help-block-callout"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto* glyph =
        new Glyph(warning ? QStringLiteral("warning") : QStringLiteral("info"), 20, accent_);
    glyph->setObjectName(QStringLiteral("marlune-help-callout-icon"));
    glyph->setProperty("icon", warning ? QStringLiteral("warning") : QStringLiteral("info"));
    // The stretch under the icon keeps it at the top when the text wraps.
    auto* iconBox = new QVBoxLayout;
    iconBox->addWidget(glyph);
    iconBox->addStretch(1);
    layout->addLayout(iconBox);
    auto* body = new TextBlock(text, TextRole::bodyMedium, 1.35);
    body->setBold(true);
    body->setColor(TextColor::fixed, accent_);
    layout->addWidget(body, 1);
  }
  const QColor& accent() const { return accent_; }

 protected:
  // The border is drawn at alpha 0.22 and the fill at 0.10 of the accent; the half-pixel inset
  // puts the 1-pixel border on pixel centres so it draws sharp.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(accent_, 0.22), 1));
    p.setBrush(withAlpha(accent_, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }

 private:
  QColor accent_;
};

// A checkable header whose checked state is the row's open state; the chevron shows expand_less
// when open and expand_more when closed.
class FaqHeader : public QAbstractButton {
 public:
  FaqHeader(const QString& question, QWidget* parent = nullptr) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("marlune-help-faq-question"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(question);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(10);
    auto* text = new TextBlock(question, TextRole::titleSmall, 1.35);
    text->setBold(true);
    // Mouse-transparent so presses on the text reach the header button.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    chevron_ = new Glyph(QStringLiteral("expand_more"), 22, QColor());
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron_, 0, Qt::AlignTop);
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  // The wrapped question's height at a given width comes from the layout.
  int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

 protected:
  // Draws only a focus outline; hover and press add nothing.
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colorsOf(this).primary, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
  // setChecked calls checkStateSet and a click goes through nextCheckState, so both paths update
  // the chevron.
  void checkStateSet() override { sync(); }
  void nextCheckState() override {
    QAbstractButton::nextCheckState();
    sync();
  }

 private:
  void sync() {
    chevron_->setIcon(isChecked() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
  }
  Glyph* chevron_;
};

// Only object items become rows. A missing "question" shows "Question" and a missing "answer"
// gives an empty answer, while items of other kinds are skipped.
QWidget* faqView(const HelpCenterBlock& block) {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 0);
  box->setObjectName(QStringLiteral("marlune-help-block-faq"));
  for (const Json& item : block.items()) {
    if (!item.is_object()) continue;
    const auto question = item.find("question");
    const auto answer = item.find("answer");
    layout->addWidget(
        new HelpFaqRow(question == item.end() ? QStringLiteral("Question") : itemText(*question),
                       answer == item.end() ? QString() : itemText(*answer)));
  }
  return box;
}

// Bold text in the sky hue, taken from block.text(); the block's items are not read.
QWidget* linkView(const HelpCenterBlock& block) {
  // Shown as text only: a document's addresses are never opened.
  auto* text = new TextBlock(block.text(), TextRole::bodyMedium, 1.35);
  text->setObjectName(QStringLiteral("marlune-help-block-link"));
  text->setBold(true);
  text->setColor(TextColor::fixed, hues().sky);
  return text;
}

QWidget* textView(const HelpCenterBlock& block) {
  // Plain text with no fixed colour, unlike the link and callout text.
  auto* text = new TextBlock(block.text(), TextRole::bodyMedium, 1.45);
  text->setObjectName(QStringLiteral("marlune-help-block-text"));
  return text;
}

// The click handler copies onReport and tests it, so an empty callback makes the button do
// nothing.
QPushButton* reportButton(const std::function<void()>& onReport, const QString& name) {
  auto* button = new QPushButton(QStringLiteral("Report"));
  button->setObjectName(name);
  button->setIcon(icon(QStringLiteral("bug_report"), hues().onPrimary));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  setButtonVariant(button, ButtonVariant::filled);
  QObject::connect(button, &QPushButton::clicked, button, [onReport] {
    if (onReport) onReport();
  });
  return button;
}

}  // namespace

// Unknown names get help_outline. The tile passes "help" for a null category, which is not in the
// table, so it lands here too.
QString helpIcon(const QString& name) {
  const HelpLook* look = lookFor(name);
  return look ? QString::fromLatin1(look->icon) : QStringLiteral("help_outline");
}

// Unknown names get slate, and "lock" gives the tertiary hue; every colour is read from the light
// table.
QColor helpColor(const QString& name) {
  const HelpLook* look = lookFor(name);
  return look ? hues().*look->color : hues().slate;
}

// Returns the first category whose id matches exactly, or nullptr when none does.
const HelpCenterCategory* findHelpCategory(const HelpCenterContent& content, const QString& id) {
  for (const HelpCenterCategory& category : content.categories()) {
    if (category.id() == id) return &category;
  }
  return nullptr;
}

// --- HelpArticleTile ---

HelpArticleTile::HelpArticleTile(const HelpCenterArticle& article,
                                 const HelpCenterCategory* category, std::function<void()> onTap,
                                 QWidget* parent)
    : QAbstractButton(parent),
      articleId_(article.id()),
      icon_(helpIcon(category ? category->icon() : QStringLiteral("help"))) {
  // The icon and the accent both derive from the category's icon word, with "help" standing in
  // when category is null.
  setObjectName(QStringLiteral("marlune-help-article-") + article.id());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(article.title());
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width lets the wrapped title and the two-line summary take the height their width
  // needs.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const QColor accent = helpColor(category ? category->icon() : QStringLiteral("help"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(12);
  row->addWidget(new IconTile(icon_, accent, 38), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new TextBlock(article.title(), TextRole::titleSmall, 1.3);
  title->setBold(true);
  title->setObjectName(QStringLiteral("marlune-help-article-title"));
  texts->addWidget(title);
  if (!article.summary().isEmpty()) {
    auto* summary = new ClampedLabel(article.summary(), 2);
    summary->setFont(textFont(TextRole::bodySmall));
    summary->setColor(mutedText(this));
    summary_ = summary;
    texts->addWidget(summary);
  }
  row->addLayout(texts, 1);
  row->addWidget(new Glyph(QStringLiteral("chevron_right"), 22, QColor()), 0, Qt::AlignVCenter);
  // Every child made so far is mouse-transparent, so presses and hover go to the tile itself.
  for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// The tile has no content of its own, so the hints come from the row layout.
QSize HelpArticleTile::sizeHint() const { return layout()->sizeHint(); }
QSize HelpArticleTile::minimumSizeHint() const { return layout()->minimumSize(); }
int HelpArticleTile::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void HelpArticleTile::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // The summary's muted colour follows a change of theme.
  if (summary_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange))
    static_cast<ClampedLabel*>(summary_)->setColor(mutedText(this));
}

void HelpArticleTile::paintEvent(QPaintEvent*) {
  if (!underMouse() && !hasFocus() && !isDown()) return;
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(hasFocus() ? QPen(t.primary, 1.5) : Qt::NoPen);
  p.setBrush(withAlpha(t.primary, isDown() ? 0.12 : 0.06));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
}

// --- HelpFaqRow ---

HelpFaqRow::HelpFaqRow(const QString& question, const QString& answer, QWidget* parent)
    : QWidget(parent), question_(question), answer_(answer) {
  // The row starts collapsed: the answer box is hidden, and the header's toggled signal drives its
  // visibility. The answer sits in its own box, so its 12-pixel bottom margin disappears along
  // with it.
  setObjectName(QStringLiteral("marlune-help-faq"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new FaqHeader(question);
  layout->addWidget(header_);
  answerText_ = new TextBlock(answer, TextRole::bodyMedium, 1.4);
  answerText_->setObjectName(QStringLiteral("marlune-help-faq-answer"));
  answerText_->setColor(TextColor::muted);
  auto* answerBox = new QWidget;
  auto* answerLayout = new QVBoxLayout(answerBox);
  answerLayout->setContentsMargins(0, 0, 0, 12);
  answerLayout->addWidget(answerText_);
  answerBox->setVisible(false);
  layout->addWidget(answerBox);
  connect(header_, &QAbstractButton::toggled, answerBox, &QWidget::setVisible);
}

// The open state is the header's checked state, so it reads false until the header is first
// checked.
bool HelpFaqRow::expanded() const { return header_->isChecked(); }

// --- HelpArticleBlockView ---

HelpArticleBlockView::Kind HelpArticleBlockView::kindOf(const QString& type) {
  // Comparison is exact and case-sensitive; "text" and any other word, such as "Steps", fall
  // through to Kind::text.
  static const std::pair<const char*, Kind> names[] = {
      {"steps", Kind::steps},     {"bullets", Kind::bullets}, {"callout", Kind::callout},
      {"warning", Kind::warning}, {"faq", Kind::faq},         {"link", Kind::link},
  };
  for (const auto& [name, kind] : names) {
    if (type == QLatin1String(name)) return kind;
  }
  return Kind::text;
}

HelpArticleBlockView::HelpArticleBlockView(const HelpCenterBlock& block, QWidget* parent)
    : QWidget(parent), kind_(kindOf(block.type())) {
  setObjectName(QStringLiteral("marlune-help-block"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, kBlockGap);
  layout->setSpacing(0);
  QWidget* view = nullptr;
  // The switch names every Kind, so view is always set before it is added.
  switch (kind_) {
    case Kind::steps:
      view = stepsView(textItems(block));
      break;
    case Kind::bullets:
      view = bulletsView(textItems(block));
      break;
    // Callout and warning share CalloutBox; the flag picks amber and the warning icon.
    case Kind::callout:
    case Kind::warning:
      view = new CalloutBox(block.text(), kind_ == Kind::warning);
      break;
    case Kind::faq:
      view = faqView(block);
      break;
    case Kind::link:
      view = linkView(block);
      break;
    case Kind::text:
      view = textView(block);
      break;
  }
  layout->addWidget(view);
}

// --- HelpArticlePage ---

HelpArticlePage::HelpArticlePage(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-help-article-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // barTitle reads inputs_, which the initializer list has already moved in.
  frame_ = new PushedPage(barTitle(), std::nullopt, TextRole::titleMedium, true, kArticleMaxWidth,
                          QStringLiteral("marlune-help-article-back"));
  outer->addWidget(frame_);
  CardColumnLayout* column = frame_->column();
  column->addWidget(headerCard());

  QVBoxLayout* body;
  // Spacing is 0 since each block view carries its own bottom gap of 16.
  QWidget* blocks = columnBox(&body, 0);
  blocks->setObjectName(QStringLiteral("marlune-help-article-body"));
  for (const HelpCenterBlock& block : inputs_.article.body())
    body->addWidget(new HelpArticleBlockView(block));
  column->addWidget(helpCard(blocks));

  // Built only when the article lists related ids; if none resolve, the panel is a bare spacer the
  // height of the panel shadow margins.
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

// findChildren reaches all descendants, so every tag badge gets the current muted colours and
// keeps its label.
void HelpArticlePage::recolourTags() {
  for (StatusBadge* badge : findChildren<StatusBadge*>())
    badge->set(badge->label(), mutedSurface(this), mutedText(this));
}

// The base handler runs first; then the badges, whose colours were fixed at creation, follow the
// new style or palette.
void HelpArticlePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
    recolourTags();
}

// Ids are resolved by a linear search over content.articles(), and unknown ones are skipped. The
// heading is added only before the first resolved tile, so ids {a, x, b} with x unknown yield the
// heading and two tiles.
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
    // Copied and captured by value, so the tap handler keeps its own article.
    const HelpCenterArticle related = *it;
    layout->addWidget(new HelpArticleTile(related,
                                          findHelpCategory(inputs_.content, related.categoryId()),
                                          [this, related] { openRelated(related); }));
  }
  if (tiles == 0) {
    // A card of no height: only the gap before it remains.
    auto* empty = new QWidget;
    empty->setFixedHeight(panelShadowMargins().top() + panelShadowMargins().bottom());
    // box has no parent, so deleting it frees it along with its layout and children.
    delete box;
    return empty;
  }
  return helpCard(box);
}

// With no PageStack above this page, a tap does nothing; otherwise the new article page, sharing
// this page's content and callbacks, replaces the top page.
void HelpArticlePage::openRelated(const HelpCenterArticle& article) {
  PageStack* stack = PageStack::of(this);
  if (!stack) return;
  stack->replaceTop(new HelpArticlePage(Inputs{inputs_.content, article}, callbacks_));
}

// The entry text takes the spare width and the Report button keeps its natural width; both are
// centred vertically.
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
