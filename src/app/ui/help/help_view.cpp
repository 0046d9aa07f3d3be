/*
 * Implements the help page and its pieces: the gradient search card, the category grid layout, the
 * sideways chip strip, the category cards and chips, and the page view. The view's body always
 * holds exactly one of three panels: loading, error or content. `render` picks the panel from
 * `lastContent_` and `loadFailed_`, and rebuilds it only when that choice or the content version
 * changes. `load` awaits the cached loader and then the network loader, and drops a result when
 * the view is gone or `generation_` has moved on. On the content body, typing and category taps go
 * through `syncSelection`, which marks the chips and cards and rebuilds the article list. Articles
 * and the issue report are pushed onto the enclosing `PageStack`.
 */
#include "app/ui/help/help_view.h"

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
#include "app/ui/help/help_center_views.h"
#include "app/ui/help/help_widgets.h"
#include "app/ui/help/issue_report_view.h"
#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/legal_opener.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/settings_row.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/page_stack.h"
#include "platform/async.h"

namespace ui {

namespace {

// Caps the width of the page column. It is also the width the grid assumes before its first
// layout, so at first it sizes itself for three columns (840 is at least 820).
constexpr int kPageMaxWidth = 840;
// Height of one card and the gap between cards, measured on the visible cards only. The shadow
// margins are added outside these.
constexpr int kCellHeight = 74;
constexpr int kCellGap = 8;
// The room a card's shadow takes around it.
const QMargins kCardShadow = shadowMargins(Shadow{QColor(), 10, {0, 4}});
// Texts outside the cards line up with the cards' edges, not their shadows.
const int kShadowInset = kCardShadow.left();
// Length in milliseconds of the animated scroll to the articles panel.
constexpr auto kScrollDuration = 420;
// Share of the viewport's spare height kept above the articles panel. With a 600 px viewport and a
// 400 px panel, the panel lands (600 − 400) × 0.08 = 16 px below the top.
constexpr qreal kScrollAlignment = 0.08;

// The icon gets the colour of whatever it sits on: `onPrimary` on a filled button, `primary` on
// outlined and text buttons.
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
  // Draws the base panel first, then lays the wash on top, inset by one pixel on each side so it
  // stays inside the card's edge. The alphas are stronger on the dark theme.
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

// Cards of equal width in rows of `helpGridColumns(width)`, 74 high with gaps of 8 between the
// cards themselves; each card's widget reaches out around it for its shadow.
class CategoryGridLayout : public QLayout {
 public:
  explicit CategoryGridLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  // The layout owns its `QLayoutItem`s and deletes them here. The card widgets are children of the
  // grid widget and are not deleted by this loop.
  ~CategoryGridLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  // Items keep their insertion order, and `setGeometry` places them in that order, row by row.
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override {
    return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr;
  }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(i)];
    items_.erase(items_.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  // Zero items gives height 0. Example: 7 cards at width 840 make 3 columns and (7 + 2) / 3 = 3
  // rows, so the height is the shadow's top, plus 3 × 74, plus 2 × 8, plus the shadow's bottom.
  int heightForWidth(int width) const override {
    const int columns = helpGridColumns(width);
    const int rows = (count() + columns - 1) / columns;
    return rows == 0 ? 0
                     : kCardShadow.top() + rows * kCellHeight + (rows - 1) * kCellGap +
                           kCardShadow.bottom();
  }
  // A size hint has no width to go by, so it uses the width of the last layout pass, which starts
  // at `kPageMaxWidth`.
  QSize sizeHint() const override { return {kPageMaxWidth, heightForWidth(lastWidth_)}; }
  QSize minimumSize() const override { return {120, heightForWidth(lastWidth_)}; }
  // The column count comes from the full width, shadow margins included. The cell width comes from
  // the area inside those margins. Example: an inner width of 800 with 3 columns gives (800 − 16)
  // / 3 = 261 px per card, and integer division leaves any spare pixel at the right. Each item
  // then gets its card rectangle widened by the shadow, so neighbouring widgets overlap across the
  // gaps.
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const int columns = helpGridColumns(rect.width());
    // The cards' edges line up with those of the panels above and below.
    const QRect cards = rect.marginsRemoved(kCardShadow);
    const int cell = (cards.width() - (columns - 1) * kCellGap) / columns;
    for (int i = 0; i < count(); ++i) {
      const int row = i / columns;
      const int col = i % columns;
      const QRect card(cards.x() + col * (cell + kCellGap),
                       cards.y() + row * (kCellHeight + kCellGap), cell, kCellHeight);
      items_[static_cast<size_t>(i)]->setGeometry(card.marginsAdded(kCardShadow));
    }
    // A new width can change the row count. Telling the parent to update its geometry makes the
    // enclosing layout ask `heightForWidth` again.
    if (rect.width() != lastWidth_) {
      lastWidth_ = rect.width();
      if (parentWidget()) parentWidget()->updateGeometry();
    }
  }
  // Reports the columns of the last laid-out width, not of the current one.
  int columns() const { return helpGridColumns(lastWidth_); }

 private:
  std::vector<QLayoutItem*> items_;
  int lastWidth_ = kPageMaxWidth;
};

// One row of chips that scrolls sideways; the mouse drags it from the moment it goes down.
class ChipStrip : public QScrollArea {
 public:
  // The trailing stretch keeps the chips packed at the left. The side margins match the cards'
  // shadow inset, so the first chip lines up with the card edges below.
  ChipStrip() {
    setObjectName(QStringLiteral("marlune-help-category-strip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // the chips are the stops, not the strip
    auto* row = new QWidget;
    row_ = new QHBoxLayout(row);
    row_->setContentsMargins(kShadowInset, 2, kShadowInset, 2);
    row_->setSpacing(8);
    row_->addStretch(1);
    setWidget(row);
  }
  // Inserts before the trailing stretch, which always stays last. The strip's fixed height is the
  // chip's height plus the 2 px top and bottom margins.
  void addChip(HelpCategoryChip* chip) {
    row_->insertWidget(row_->count() - 1, chip);
    chip->installEventFilter(this);
    setFixedHeight(chip->sizeHint().height() + 4);
  }

 protected:
  // Watches every chip. A press records the global x position and the current scroll value. A move
  // of more than 4 px turns the gesture into a drag, which scrolls by the opposite of the offset
  // and eats the event. Global coordinates are used because the chip itself moves while the strip
  // scrolls. Example: press at x = 300 with the value at 50, then move to 260: dx = −40, so the
  // value becomes 90.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* chip = qobject_cast<QAbstractButton*>(watched);
    if (!chip) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressX_ = e->globalPosition().x();
        startValue_ = horizontalScrollBar()->value();
        dragging_ = false;
        break;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton)) break;
        const qreal dx = e->globalPosition().x() - pressX_;
        if (std::abs(dx) > 4) dragging_ = true;
        if (dragging_) {
          horizontalScrollBar()->setValue(startValue_ - static_cast<int>(dx));
          // Clears the pressed look, so the chip does not stay shown as pushed while the strip
          // slides.
          chip->setDown(false);
          return true;
        }
        break;
      }
      // Swallowing the release after a drag keeps the button from emitting `clicked`.
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          // A drag is not a tap.
          dragging_ = false;
          chip->setDown(false);
          return true;
        }
        break;
      // When keyboard focus moves to a chip, the strip scrolls it into view with 8 px to spare at
      // the sides.
      case QEvent::FocusIn:
        ensureWidgetVisible(chip, 8, 0);
        break;
      default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
  }
  // Vertical wheel steps are used when present, otherwise horizontal ones, at half their size: one
  // 120-unit notch moves the strip 60 px. Ignoring the event when nothing overflows lets it reach
  // the page's scroll area.
  void wheelEvent(QWheelEvent* event) override {
    // A vertical wheel moves the strip sideways only when it can move; else the page scrolls.
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() == 0) {
      event->ignore();
      return;
    }
    bar->setValue(bar->value() - delta / 2);
  }

 private:
  QHBoxLayout* row_;
  qreal pressX_ = 0;
  int startValue_ = 0;
  bool dragging_ = false;
};

// Starts from the parent, not from the widget itself. It skips any area carrying the chip strip's
// object name, so only the page's scroller is returned. Returns null when there is no other scroll
// area up the chain.
QScrollArea* enclosingScrollArea(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      if (area->objectName() != QLatin1String("marlune-help-category-strip")) return area;
    }
  }
  return nullptr;
}

// Both pointers are checked because the stack or the message area may be destroyed before the
// report is answered. In that case nothing is popped or shown.
QCoro::Task<> closeReportAndAnnounce(QPointer<PageStack> stack, QPointer<MessageArea> messages,
                                     HelpIssueReportResult result) {
  if (stack && messages) {
    stack->pop();
    messages->showMessage(result.message());
  }
  co_return;
}

}  // namespace

// Example: 900 → 3 columns, 700 → 2, 500 → 1. The grid passes its full width, shadow margins
// included.
int helpGridColumns(int width) { return width >= 820 ? 3 : width >= 560 ? 2 : 1; }

// --- HelpCategoryCard ---

HelpCategoryCard::HelpCategoryCard(const HelpCenterCategory& category, int articleCount,
                                   std::function<void()> onTap, QWidget* parent)
    : ChoiceButton(parent), id_(category.id()), count_(articleCount) {
  // The object name is built from the category id.
  setObjectName(QStringLiteral("marlune-help-category-") + category.id());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(category.title());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  const QColor accent = helpColor(category.icon());
  // The icon tile and the check glyph share the accent colour derived from the category's icon
  // name.
  row->addWidget(new IconTile(helpIcon(category.icon()), accent, 36));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* title = new ElidedLabel(category.title());
  QFont tf = textFont(TextRole::titleSmall);
  tf.setWeight(QFont::Bold);
  title->setFont(tf);
  texts->addStretch(1);
  texts->addWidget(title);
  auto* count =
      plainLabel(countText(), TextRole::bodySmall, nullptr, {.wrap = true, .muted = true});
  count->setWordWrap(false);
  texts->addWidget(count);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  // Stays hidden until `setSelected(true)`.
  check_ = new Glyph(QStringLiteral("check_circle"), 20, accent);
  check_->setObjectName(QStringLiteral("marlune-help-category-check"));
  check_->setVisible(false);
  row->addWidget(check_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The `Panel` draws the visible card. The button's own `paintEvent` draws only the hover outline
  // and the focus ring around it.
  layout->addWidget(new Panel(inner, QMargins(12, 8, 12, 8), 18));
  // Makes every descendant transparent to the mouse, so presses reach the button itself and
  // `hitButton` alone decides what counts as a click.
  for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The tap callback is moved into the lambda. An empty callback makes the click do nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// Example: a count of 3 gives "3 articles".
QString HelpCategoryCard::countText() const {
  return QString::number(count_) + QStringLiteral(" articles");
}

void HelpCategoryCard::setSelected(bool selected) {
  setChecked(selected);
  check_->setVisible(selected);
  update();
}

// Paints nothing unless the card has keyboard focus or is under the mouse. The focus ring wins
// over the hover outline. Both are drawn 2 px outside the card with radius 20, around the panel's
// radius of 18.
void HelpCategoryCard::paintEvent(QPaintEvent*) {
  const bool ring = hasKeyboardFocus(this);
  if (!ring && !underMouse()) return;
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF around = QRectF(cardRect()).adjusted(-2, -2, 2, 2);
  if (ring) {
    paintFocusRing(p, this, around, 20);
    return;
  }
  p.setPen(QPen(withAlpha(t.primary, 0.4), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(around, 20, 20);
}

// The visible card: the widget's rectangle minus the room kept for the shadow.
QRect HelpCategoryCard::cardRect() const { return rect().marginsRemoved(kCardShadow); }

// Only the card answers a click, not the shadow around it that reaches over its neighbours.
bool HelpCategoryCard::hitButton(const QPoint& pos) const { return cardRect().contains(pos); }

// --- HelpCategoryChip ---

HelpCategoryChip::HelpCategoryChip(const QString& label, const QString& iconName,
                                   std::function<void()> onTap, QWidget* parent)
    : ChoiceButton(parent), icon_(iconName) {
  // The text is painted in `paintEvent`, together with the icon named by `icon_`.
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFont(textFont(TextRole::labelLarge));
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// Selection changes only the weight: bold when selected, medium otherwise. `sizeHint` always
// measures bold text, so the chip's width stays the same either way.
void HelpCategoryChip::setSelected(bool selected) {
  setChecked(selected);
  QFont f = font();
  f.setWeight(selected ? QFont::Bold : QFont::Medium);
  setFont(f);
  updateGeometry();
  update();
}

// Width is the left pad 14, plus the icon 18, plus the gap 8, plus the text in bold, plus the
// right pad 14. Example: text 50 px wide gives 104 × 36.
QSize HelpCategoryChip::sizeHint() const {
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  return {QFontMetrics(bold).horizontalAdvance(text()) + 14 + 18 + 8 + 14, 36};
}

// Draws a pill whose radius is half the height. The text box starts at x = 40, right after the
// pad, icon and gap, and is 54 px narrower than the chip.
void HelpCategoryChip::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  const bool chosen = selected();
  const QColor ink = chosen ? t.primary : t.mutedText;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool dark = brightnessOf(this) == Brightness::dark;
  p.setBrush(chosen ? withAlpha(t.primary, dark ? 0.26 : 0.12) : t.mutedSurface);
  p.setPen(QPen(chosen ? withAlpha(t.primary, 0.5) : t.border, 1));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), height() / 2.0);
  // The brand teal is too dark to read on the dark surface; its lighter sibling stands in.
  const QColor shown = chosen && dark ? t.tertiary : ink;
  paintIcon(p, QRectF(14, (height() - 18) / 2.0, 18, 18), icon_, shown);
  p.setPen(shown);
  p.setFont(font());
  p.drawText(QRectF(14 + 18 + 8, 0, width() - 40 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
}

// --- HelpPageView ---

HelpPageView::HelpPageView(Callbacks callbacks, platform::UrlOpener& urlOpener, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), urlOpener_(urlOpener) {
  setObjectName(QStringLiteral("marlune-help-page"));
  // A single animation is reused for every scroll to the articles panel. `scrollToArticles`
  // rewires it each time.
  scroll_.setDuration(kScrollDuration);
  scroll_.setEasingCurve(QEasingCurve::OutCubic);

  // The page column stretches up to `kPageMaxWidth` and sits at the top. The trailing stretch
  // takes no share of its own.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* page;
  QWidget* pageBox = columnBox(&page, 14);
  pageBox->setMaximumWidth(kPageMaxWidth);
  outer->addWidget(pageBox, 1, Qt::AlignTop);
  outer->addStretch(0);

  QVBoxLayout* header;
  QWidget* headerBox = columnBox(&header, 4);
  // Insets the header by the shadow inset, so its text lines up with the card edges.
  header->setContentsMargins(kShadowInset, 0, kShadowInset, 0);
  header->addWidget(plainLabel(QStringLiteral("Help Center"), TextRole::headlineSmall, nullptr,
                               {.wrap = true, .bold = true}));
  header->addWidget(
      plainLabel(QStringLiteral("Find answers, connection fixes, and support options."),
                 TextRole::bodyMedium, nullptr, {.wrap = true, .muted = true}));
  page->addWidget(headerBox);
  page->addWidget(searchPanel());
  // `bodyLayout_` holds the single body widget that `render` swaps.
  QWidget* bodyBox = columnBox(&bodyLayout_, 0);
  page->addWidget(bodyBox);
  page->addWidget(legalPanel());

  // No content and no failure yet, so this shows the loading panel before the first await.
  render();
  platform::fireAndForget(load(QPointer<HelpPageView>(this), generation_));
}

HelpPageView::~HelpPageView() = default;

void HelpPageView::changeEvent(QEvent* event) {
  // The theme arrives as a style and a palette change: the field's icon is tinted for it.
  if (searchIcon_ &&
      (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)) {
    // Re-tints the search icon with the muted text colour of the new theme.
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
  search_->setClearButtonEnabled(true);
  // Dense: less padding than the other fields.
  search_->setStyleSheet(
      QStringLiteral("QLineEdit { padding: 8px 10px; }"
                     " QLineEdit:focus { padding: 7px 9px; }"));
  searchIcon_ = search_->addAction(icon(QStringLiteral("search"), mutedText(this)),
                                   QLineEdit::LeadingPosition);
  // The query is always stored. It is applied at once only on the content body; otherwise
  // `buildContent` applies it when the content arrives.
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
  // Alpha 30 of 255 gives a faint primary-coloured square behind the spinner.
  tint.setAlpha(30);
  square->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 12px;").arg(tint.name(QColor::HexArgb)));
  auto* ring = new Spinner(20, 2.5, square);
  ring->setColor(colorsOf(square).primary);
  // Centres the 20 px spinner in the 44 px square: (44 − 20) / 2 = 12.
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
  // The fixed sentence is followed by the load error on its own line. `errorText` finds this block
  // by its object name.
  auto* text =
      new TextBlock(QStringLiteral("Could not load help articles right now.\n") + loadError_,
                    TextRole::bodyMedium, 1.4);
  text->setObjectName(QStringLiteral("marlune-help-error-text"));
  row->addWidget(text, 1, Qt::AlignVCenter);
  QPushButton* retry = button(QStringLiteral("Retry"), ButtonVariant::outlined,
                              QStringLiteral("marlune-help-retry"));
  // Retry starts a fresh load through `reload`.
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
  // Each row carries a function that yields its URL. The URL is read once, when the panel is
  // built, and captured by value.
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
    const QString url = row.url();
    connect(open, &QPushButton::clicked, this, [this, url] {
      platform::fireAndForget(openLegalUrlFromScreen(QPointer<QWidget>(this), urlOpener_, url));
    });
    layout->addWidget(new SettingsRow(row.title, row.subtitle, open));
  }
  return helpCard(box);
}

QCoro::Task<> HelpPageView::load(QPointer<HelpPageView> self, int generation) {
  // The callbacks are copied into the coroutine frame before the first suspension. After each
  // await, the view's members are touched only once `self` and the generation check pass.
  auto cachedCall = callbacks_.loadCachedContent;
  auto loadCall = callbacks_.loadContent;
  if (cachedCall) {
    // A cache that cannot be read counts as none.
    QCoro::Task<std::optional<HelpCenterContent>> cachedTask = cachedCall();
    auto cached = co_await platform::tryAwait(std::move(cachedTask));
    // A null `self` means the view was destroyed. A different generation means `reload` has
    // started a newer load. Either way this result is dropped.
    if (!self || generation != generation_) co_return;
    if (cached.ok() && cached.value()) {
      lastContent_ = std::move(*cached.value());
      // Bumping the version makes `render` rebuild the content body even when content is already
      // shown.
      ++contentVersion_;
      render();
    }
  }
  // Without a network loader, whatever the cache gave stays on screen, or the loading panel if it
  // gave nothing.
  if (!loadCall) co_return;
  QCoro::Task<HelpCenterContent> networkTask = loadCall();
  auto network = co_await platform::tryAwait(std::move(networkTask));
  if (!self || generation != generation_) co_return;
  // A failure keeps `lastContent_`. So the error panel appears only when there is no content at
  // all; cached content stays shown even after a failed fetch.
  if (network.ok()) {
    lastContent_ = std::move(network.value());
    ++contentVersion_;
    loadFailed_ = false;
  } else {
    loadFailed_ = true;
    loadError_ = network.errorText();
  }
  render();
}

void HelpPageView::reload() {
  // The new generation makes any in-flight load drop its results.
  ++generation_;
  loadFailed_ = false;
  loadError_.clear();
  // With no content this swaps to the loading panel. With content, `render` returns early and the
  // page stays as it is while the new load runs.
  render();
  platform::fireAndForget(load(QPointer<HelpPageView>(this), generation_));
}

void HelpPageView::render() {
  // Content wins over failure, and failure wins over loading.
  const Body next = lastContent_ ? Body::content : loadFailed_ ? Body::error : Body::loading;
  // Skips the rebuild when the panel kind is unchanged and, for content, when that version is
  // already built. Example: cache arrives (version 1, built −1) → build; network arrives (version
  // 2) → rebuild; a failed fetch after that → no change.
  if (next == body_ && bodyWidget_ && (next != Body::content || builtVersion_ == contentVersion_))
    return;
  body_ = next;
  if (bodyWidget_) {
    // Later: the old body may hold the button whose click got us here.
    bodyLayout_->removeWidget(bodyWidget_);
    // Hidden at once and deleted on the next event-loop pass.
    bodyWidget_->hide();
    bodyWidget_->deleteLater();
  }
  bodyWidget_ = nullptr;
  // Clears every pointer into the old body, so the accessors and `syncSelection` see nothing
  // stale.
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
}

void HelpPageView::buildContent() {
  // Records which version this body shows. `render` compares it with `contentVersion_`.
  builtVersion_ = contentVersion_;
  const HelpCenterContent& content = *lastContent_;
  QVBoxLayout* layout;
  bodyWidget_ = columnBox(&layout, 14);

  auto* strip = new ChipStrip;
  // The "All" chip must come first: `syncSelection` treats chip 0 as "no category" and maps chip i
  // to category i − 1.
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
  // The height-for-width policy makes the enclosing layout ask
  // `CategoryGridLayout::heightForWidth` for the grid's height.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  grid_->setSizePolicy(policy);
  auto* gridLayout = new CategoryGridLayout(grid_);
  for (const HelpCenterCategory& category : content.categories()) {
    const QString id = category.id();
    // Counts the articles tagged with this category id. Categories with no articles show 0.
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

  // Reapplies the kept category and query to the new content. A kept id missing from the new
  // content titles the panel "Articles" but still filters by that id.
  syncSelection();
}

void HelpPageView::syncSelection() {
  // The article list exists only on the content body. On the other bodies this does nothing.
  if (!lastContent_ || !articlesList_) return;
  const HelpCenterContent& content = *lastContent_;
  for (size_t i = 0; i < chips_.size(); ++i) {
    chips_[i]->setSelected(i == 0 ? !selectedCategoryId_
                                  : selectedCategoryId_ &&
                                        content.categories()[i - 1].id() == *selectedCategoryId_);
  }
  for (HelpCategoryCard* c : cards_)
    c->setSelected(selectedCategoryId_ && c->categoryId() == *selectedCategoryId_);

  // Found through `findHelpCategory` first. The loop below then overrides it with the last
  // category whose id matches.
  const HelpCenterCategory* selected =
      selectedCategoryId_ ? findHelpCategory(content, *selectedCategoryId_) : nullptr;
  // A later category with the same id takes the name.
  if (selectedCategoryId_) {
    for (const HelpCenterCategory& c : content.categories()) {
      if (c.id() == *selectedCategoryId_) selected = &c;
    }
  }
  articlesTitle_->setText(selected ? selected->title() : QStringLiteral("Articles"));

  // Deletion is deferred, as with the body in `render`.
  while (QLayoutItem* item = articlesList_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  int shown = 0;
  for (const HelpCenterArticle& article : content.articles()) {
    // The category filter comes first, then the query through `HelpCenterArticle::matches`.
    if (selectedCategoryId_ && article.categoryId() != *selectedCategoryId_) continue;
    if (!article.matches(query_)) continue;
    ++shown;
    const HelpCenterCategory* category = nullptr;
    // As with the title, the last category with a matching id is the one passed to the tile.
    for (const HelpCenterCategory& c : content.categories()) {
      if (c.id() == article.categoryId()) category = &c;
    }
    // The tile's callback holds its own copy of the article, because the next load replaces
    // `lastContent_` and a reference into it would no longer point to this article.
    const HelpCenterArticle copy = article;
    articlesList_->addWidget(
        new HelpArticleTile(article, category, [this, copy] { openArticle(copy); }));
  }
  articlesCount_->setText(QString::number(shown));
  // When nothing matches, a note with its own Report button takes the place of the tiles. The
  // count still reads 0.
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
}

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

void HelpPageView::toggleCategory(const QString& id) {
  // Tapping the selected card clears the selection. The chips always select and never toggle.
  if (selectedCategoryId_ && *selectedCategoryId_ == id) {
    selectCategory(std::nullopt);
  } else {
    selectCategory(id);
  }
}

void HelpPageView::scrollToArticles() {
  QScrollArea* area = enclosingScrollArea(this);
  if (!area || !articlesPanel_ || !area->widget()) return;
  // Activates the scroll content's layout so the panel's position and height are current.
  if (QLayout* l = area->widget()->layout()) l->activate();
  QScrollBar* bar = area->verticalScrollBar();
  const int top = articlesPanel_->mapTo(area->widget(), QPoint(0, 0)).y();
  const int viewport = area->viewport()->height();
  // Example: the panel's top at 900, viewport 600, panel 400 → 900 − 16 = 884. A panel taller than
  // the viewport makes the spare height negative, which pushes the target below its top. The
  // result is clamped to the scroll bar's range.
  const int target = std::clamp(
      static_cast<int>(std::lround(top - (viewport - articlesPanel_->height()) * kScrollAlignment)),
      bar->minimum(), bar->maximum());
  scroll_.stop();
  // Drops the `valueChanged` hookup from the previous scroll, so only the current bar follows the
  // animation.
  scroll_.disconnect(this);
  scroll_.setStartValue(bar->value());
  scroll_.setEndValue(target);
  connect(&scroll_, &QVariantAnimation::valueChanged, this,
          [bar = QPointer<QScrollBar>(bar)](const QVariant& v) {
            if (bar) bar->setValue(v.toInt());
          });
  scroll_.start();
}

void HelpPageView::openArticle(const HelpCenterArticle& article) {
  PageStack* stack = PageStack::of(this);
  // Without an enclosing stack or loaded content nothing opens. The article page gets the whole
  // current content along with the article.
  if (!stack || !lastContent_) return;
  QPointer<HelpPageView> self(this);
  // The report opens over whatever page is on top of the stack when it is asked for, normally the
  // article.
  auto onReport = [self, stack = QPointer<PageStack>(stack)] {
    if (self && stack) self->openIssueReport(stack->currentWidget());
  };
  stack->push(new HelpArticlePage(HelpArticlePage::Inputs{*lastContent_, article},
                                  HelpArticlePage::Callbacks{onReport}));
}

void HelpPageView::openIssueReport(QWidget* from) {
  // Both are looked up from `from`, so the report lands on the stack that holds that page. With no
  // stack nothing is pushed.
  QPointer<PageStack> stack = PageStack::of(from);
  QPointer<MessageArea> messages = MessageArea::of(from);
  if (!stack) return;
  IssueReportPage::Callbacks callbacks;
  callbacks.onSubmit = callbacks_.submitIssueReport;
  // After a successful send, `closeReportAndAnnounce` pops the report page and shows the result's
  // message.
  callbacks.onSuccess = [stack, messages](HelpIssueReportResult result) {
    return closeReportAndAnnounce(stack, messages, std::move(result));
  };
  stack->push(new IssueReportPage(std::move(callbacks)));
}

QString HelpPageView::errorText() const {
  // Empty unless the error body is showing.
  if (!errorPanel_) return {};
  auto* text = errorPanel_->findChild<TextBlock*>(QStringLiteral("marlune-help-error-text"));
  return text ? text->text() : QString();
}

QString HelpPageView::articlesTitle() const {
  return articlesTitle_ ? articlesTitle_->text() : QString();
}

int HelpPageView::articlesCount() const {
  // Reads the number back from the count label, and gives 0 when there is no content body.
  return articlesCount_ ? articlesCount_->text().toInt() : 0;
}

// Only `HelpArticleTile`s are returned, so the empty-state note is left out.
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
  // 0 when no grid is built. Otherwise the columns of the grid's last laid-out width.
  if (!grid_) return 0;
  return static_cast<CategoryGridLayout*>(grid_->layout())->columns();
}

}  // namespace ui
