// The location browser and the full-page chooser: header, search field, category chips, the
// Auto row and the list (server_list_view.h), with the view state that survives input changes.
#include "app/ui/locations/server_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>

#include "app/home/server_rules.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/locations/server_list_view.h"
#include "app/ui/locations/server_view_parts.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

using namespace server_view;

// --- Category chips ---

class ServerCategoryChip : public ChoiceButton {
 public:
  // The tap goes straight to onTap. The strip wraps it in a deferred call.
  ServerCategoryChip(const QString& label, bool compact, std::function<void()> onTap,
                     QWidget* parent = nullptr)
      : ChoiceButton(parent), compact_(compact) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(kTapFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }
  // Setting the same value returns early. Otherwise the checked state and the "selected" property
  // both change. updateGeometry is needed because the label turns bold, which widens sizeHint.
  void setSelected(bool selected) {
    if (isChecked() == selected) return;
    setChecked(selected);
    setProperty("selected", selected);
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(labelFont());
    // The text width plus 24 or 28 of padding, and a height of 28 or 32 that matches the strip's
    // fixed height. For example, a 40 px wide label in full mode gives 68×32.
    return {fm.horizontalAdvance(text()) + (compact_ ? 24 : 28), compact_ ? 28 : 32};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    const bool dark = brightnessOf(this) == Brightness::dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected()) {
      p.setBrush(withAlpha(t.accent, dark ? 0.22 : 0.12));
      p.setPen(QPen(t.accent, 1));
    } else {
      p.setBrush(underMouse() ? t.surfaceContainerHighest : t.mutedSurface);
      p.setPen(QPen(t.border, 1));
    }
    // A corner radius of half the height draws a pill.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), height() / 2.0);
    p.setFont(labelFont());
    p.setPen(selected() ? t.text : t.mutedText);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  QFont labelFont() const {
    QFont f = textFont(compact_ ? TextRole::labelMedium : TextRole::labelLarge);
    if (selected()) f.setWeight(QFont::Bold);
    return f;
  }
  bool compact_;
};

// "All" and one chip per category in a strip that scrolls sideways; a mouse can drag it, and
// the wheel moves it sideways.
class ServerCategoryStrip : public QScrollArea {
 public:
  ServerCategoryStrip(bool compact, std::function<void(std::optional<QString>)> onSelected,
                      QWidget* parent = nullptr)
      : QScrollArea(parent), compact_(compact), onSelected_(std::move(onSelected)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFixedHeight(compact ? 28 : 32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click on a chip would otherwise give the strip the focus.
    setFocusPolicy(Qt::NoFocus);
    // The strip is made drag-scrollable here.
    enableDragScrolling(this);
  }

  // The old content is taken out, hidden and deleted later from the event loop, not at once. The
  // new row starts with "All" (no slug), then one chip per category in the given order.
  void setCategories(const std::vector<ServerCategoryFilter>& categories) {
    if (QWidget* old = takeWidget()) {
      old->hide();
      old->deleteLater();
    }
    // The old chip pointers belonged to the removed content, so the list is emptied before the new
    // chips are added.
    chips_.clear();
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact_ ? 6 : 8);
    add(row, QStringLiteral("All"), std::nullopt);
    for (const auto& c : categories) add(row, c.label, c.slug);
    row->addStretch(1);
    setWidget(content);
    // The last chosen slug is applied again, so a rebuild keeps the chip highlight. If the slug is
    // gone, no chip matches it.
    showChosen(chosen_);
  }

  // The chips in their order, for the browser's Tab order.
  std::vector<QWidget*> chipWidgets() const {
    std::vector<QWidget*> out;
    for (const auto& [slug, chip] : chips_) out.push_back(chip);
    return out;
  }

  void showChosen(const std::optional<QString>& slug) {
    chosen_ = slug;
    // A nullopt slug matches only the "All" chip.
    for (const auto& [chipSlug, chip] : chips_) chip->setSelected(chipSlug == slug);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint d = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    // The horizontal delta is used if there is one, otherwise the vertical delta, halved. For
    // example, one wheel notch down gives y = -120, which moves the bar 60 to the right.
    bar->setValue(bar->value() - (d.x() != 0 ? d.x() : d.y()) / 2);
    // The event is accepted so the page behind does not scroll vertically as well.
    event->accept();
  }

 private:
  void add(QHBoxLayout* row, const QString& label, std::optional<QString> slug) {
    auto* chip = new ServerCategoryChip(
        label, compact_, [this, slug] { later(this, [this, slug] { onSelected_(slug); }); });
    // An "All" chip is named with the suffix "all", and every other chip with its slug.
    chip->setObjectName(QStringLiteral("marlune-category-") + slug.value_or(QStringLiteral("all")));
    row->addWidget(chip);
    chips_.emplace_back(std::move(slug), chip);
  }

  bool compact_;
  std::function<void(std::optional<QString>)> onSelected_;
  std::vector<std::pair<std::optional<QString>, ServerCategoryChip*>> chips_;
  std::optional<QString> chosen_;
};

// The chips are made again when the categories change, after the rows below them: Tab goes
// from the search field through the chips to the Auto row, in reading order.
void orderHeaderTabStops(QWidget* search, const ServerCategoryStrip* chips, QWidget* autoRow) {
  // The chain starts at the search field and goes through each chip in strip order.
  QWidget* previous = search;
  for (QWidget* chip : chips->chipWidgets()) {
    QWidget::setTabOrder(previous, chip);
    previous = chip;
  }
  QWidget::setTabOrder(previous, autoRow);
}

// --- Auto row ---

class AutoLocationTile : public QAbstractButton {
 public:
  AutoLocationTile(bool compact, std::function<void()> onTap, QWidget* parent = nullptr)
      : QAbstractButton(parent), compact_(compact) {
    setObjectName(QStringLiteral("marlune-location-auto"));
    setText(QStringLiteral("Auto"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(kTapFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // 56 compact, 64 otherwise.
    setFixedHeight(compact ? 56 : 64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 10 : 12, 0, compact ? 10 : 14, 0);
    row->setSpacing(compact ? 10 : 12);
    auto* bolt = new Glyph(QStringLiteral("bolt"), compact ? 20 : 22, primaryOf, this);
    row->addWidget(bolt, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
    auto* title = new ElidedLabel(QStringLiteral("Auto"), this);
    title->setFont(boldFont(TextRole::titleSmall));
    texts->addWidget(title);
    subtitle_ = new ElidedLabel(QString(), this);
    subtitle_->setMuted(true);
    subtitle_->setObjectName(QStringLiteral("marlune-location-auto-subtitle"));
    subtitle_->setFont(textFont(TextRole::bodySmall));
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    check_ = new Glyph(QStringLiteral("check_circle"), 20, primaryOf, this);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    // Every child, made above, lets mouse events through, so a click anywhere on the row reaches
    // the button.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }

  void set(bool selected, const std::optional<QString>& autoServerName) {
    selected_ = selected;
    // The trailing check shows only while Auto is the selection.
    check_->setVisible(selected);
    // A known auto server name appears in the subtitle. Without one, a general description is
    // shown instead.
    subtitle_->setText(autoServerName ? QStringLiteral("Fastest right now: ") + *autoServerName
                                      : QStringLiteral("Let Marlune choose the fastest location"));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = selected_ ? 1.6 : 1.0;
    // The box is inset by half the pen width (1.6 when selected, 1.0 otherwise), so the thicker
    // stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const bool dark = brightnessOf(this) == Brightness::dark;
    QColor fill = selected_ ? withAlpha(t.primary, dark ? 0.16 : 0.07) : QColor(Qt::transparent);
    // A press overrides the fill whether or not the row is selected.
    if (isDown()) fill = withAlpha(t.primary, 0.12);
    p.setBrush(fill);
    p.setPen(QPen(selected_ ? t.primary : withAlpha(t.divider, 0.4), width));
    // Two more than the server rows' radius: 14 compact, 16 otherwise.
    const qreal r = tileRadius(compact_) + 2;
    p.drawRoundedRect(box, r, r);
    if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), r);
  }

 private:
  bool compact_;
  bool selected_ = false;
  ElidedLabel* subtitle_;
  Glyph* check_;
};

// --- ServerBrowser ---

ServerBrowser::ServerBrowser(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                             QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      callbacks_(std::move(callbacks)),
      timers_(timers) {
  const bool compact = inputs_.compact;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact ? 8 : 12);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(2, 0, 2, 0);
  title_ = plainLabel(inputs_.title, TextRole::titleMedium, this);
  title_->setObjectName(QStringLiteral("marlune-locations-title"));
  count_ = plainLabel(QString(), TextRole::bodySmall, this);
  count_->setObjectName(QStringLiteral("marlune-locations-count"));
  count_->setProperty("muted", true);
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(count_);
  column->addLayout(header);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("marlune-locations-search"));
  search_->setPlaceholderText(QStringLiteral("Search location"));
  search_->setClearButtonEnabled(false);
  // The action starts with an empty icon. The tinted icon is set at the end of the constructor and
  // again on each palette change.
  searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  if (compact) {
    // The dense field: less padding than the theme's inputs (the focused border grows into it).
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 7px 10px; border-radius: 14px; }"
                       "QLineEdit:focus { padding: 6px 9px; }"));
  }
  // Every keystroke updates the query and rebuilds the list.
  connect(search_, &QLineEdit::textChanged, this, &ServerBrowser::setQuery);
  column->addWidget(search_);

  chips_ = new ServerCategoryStrip(
      compact, [this](std::optional<QString> slug) { setCategory(std::move(slug)); }, this);
  column->addWidget(chips_);

  auto_ = new AutoLocationTile(
      compact, [this] { later(this, [this] { select(home::kAutoLocationId); }); }, this);
  column->addWidget(auto_);

  auto* listBox = new QWidget;
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, 0, 0, 0);
  list_ = new ServerListView(
      compact, inputs_.fillHeight,
      {.onRowTap =
           [this](const ServerLocationGroup& row, bool expanded) {
             // The row is copied into the deferred call, so it stays valid if the list's model is
             // replaced before the call runs.
             later(this, [this, row, expanded] { selectRow(row, expanded); });
           },
       .onExactTap = [this](const QString& id) { later(this, [this, id] { select(id); }); },
       .onToggle =
           [this](const QString& key) { later(this, [this, key] { toggleExpanded(key); }); }},
      listBox);
  listLayout->addWidget(list_);
  empty_ = new EmptyServerList(listBox);
  listLayout->addWidget(empty_);
  // The focus effect wraps the list box and copies the list's size policy, so it stretches the
  // same way.
  focus_ = new ServerListFocusEffect(listBox, this);
  focus_->setSizePolicy(list_->sizePolicy());
  // With fillHeight the list takes the spare height. Without it, a trailing stretch keeps the list
  // at the top, sized to its content.
  column->addWidget(focus_, inputs_.fillHeight ? 1 : 0);
  if (!inputs_.fillHeight) column->addStretch(1);

  // Groups and categories are computed first, then the chips and the Tab order are set up.
  // Expansion is synced before the first rebuild, so the selected exact server's location starts
  // open.
  groups_ = groupServersByLocation(inputs_.servers);
  categories_ = serverCategories(inputs_.servers);
  chips_->setCategories(categories_);
  orderHeaderTabStops(search_, chips_, auto_);
  searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  syncExpandedLocations();
  rebuild();
}

// The timer is cancelled so its callback, which touches this browser and focus_, cannot run after
// destruction.
ServerBrowser::~ServerBrowser() { revealTimer_.cancel(); }

void ServerBrowser::changeEvent(QEvent* event) {
  // The theme arrives as a palette: the field's icon is tinted for it.
  if (event->type() == QEvent::PaletteChange) {
    searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  }
  QWidget::changeEvent(event);
}

void ServerBrowser::setInputs(Inputs inputs) {
  // Both comparisons are made before inputs_ is overwritten.
  const bool idsChanged = home::serverIds(inputs.servers) != home::serverIds(inputs_.servers);
  const bool selectionChanged = inputs.selectedId != inputs_.selectedId;
  inputs_ = std::move(inputs);
  title_->setText(inputs_.title);
  groups_ = groupServersByLocation(inputs_.servers);
  auto categories = serverCategories(inputs_.servers);
  // Chips are rebuilt only when the category list really changed. Otherwise the chip widgets and
  // their Tab order stay as they are.
  if (categories != categories_) {
    categories_ = std::move(categories);
    chips_->setCategories(categories_);
    orderHeaderTabStops(search_, chips_, auto_);
  }
  // A different server set clears the search and category. A change of selection alone keeps them.
  if (idsChanged) clearSearchAndCategory();
  if (idsChanged || selectionChanged) syncExpandedLocations();
  rebuild();
}

// A chosen slug counts only while it is still among the categories. Otherwise "All" applies, but
// category_ is kept, so the chip comes back chosen if that category returns.
std::optional<QString> ServerBrowser::effectiveCategory() const {
  if (!category_) return std::nullopt;
  const bool present =
      std::any_of(categories_.begin(), categories_.end(),
                  [&](const ServerCategoryFilter& c) { return c.slug == *category_; });
  return present ? category_ : std::nullopt;
}

void ServerBrowser::setQuery(const QString& text) {
  query_ = text;
  rebuild();
}

void ServerBrowser::setCategory(std::optional<QString> slug) {
  category_ = std::move(slug);
  rebuild();
}

// The signal blocker stops textChanged from calling setQuery and rebuilding. This method does not
// rebuild, so callers must.
void ServerBrowser::clearSearchAndCategory() {
  query_.clear();
  {
    const QSignalBlocker quiet(search_);
    search_->clear();
  }
  category_.reset();
}

// Keys of rows that no longer have exact servers are dropped. Then the row holding the selection
// is opened.
void ServerBrowser::syncExpandedLocations() {
  QSet<QString> foldable;
  for (const auto& row : groups_) {
    if (!row.exactServers().empty()) foldable.insert(row.key());
  }
  expandedKeys_.removeIf([&](const QString& key) { return !foldable.contains(key); });
  unfoldRowsHolding(inputs_.selectedId);
}

void ServerBrowser::unfoldRowsHolding(const QString& id) {
  if (id.isEmpty()) return;
  for (const auto& row : groups_) {
    const auto& exact = row.exactServers();
    const bool holds = std::any_of(exact.begin(), exact.end(),
                                   [&](const VpnServer& s) { return s.profile().id() == id; });
    // A key is appended only if it is absent, so expandedKeys_ holds no duplicates.
    if (holds && !expandedKeys_.contains(row.key())) expandedKeys_.append(row.key());
  }
}

void ServerBrowser::toggleExpanded(const QString& key) {
  const bool expanding = !expandedKeys_.contains(key);
  if (expanding) {
    expandedKeys_.append(key);
  } else {
    expandedKeys_.removeAll(key);
  }
  // The expansion animation for this key starts before the rebuilt model, which now includes or
  // excludes the key, reaches the list.
  list_->animateExpansion(key, expanding);
  rebuild();
}

void ServerBrowser::select(const QString& id) {
  // A copy: the owner may replace this browser from inside the call.
  const auto onSelect = callbacks_.onSelect;
  if (onSelect) onSelect(id);
}

void ServerBrowser::selectRow(const ServerLocationGroup& row, bool expanded) {
  // The pointer becomes null if the select callback destroyed this browser. In that case nothing
  // after it may touch members.
  const QPointer<ServerBrowser> self(this);
  select(row.server().profile().id());
  if (!self) return;
  // Choosing a location that has exact servers also opens it, but only when it is closed both by
  // the tap's flag and by expandedKeys_, since toggling an open row would close it.
  if (!row.exactServers().empty() && !expanded && !expandedKeys_.contains(row.key())) {
    toggleExpanded(row.key());
  }
}

void ServerBrowser::revealSelectedServer() {
  const QString& id = inputs_.selectedId;
  // An empty id, or one that is not among the current servers, does nothing.
  if (id.isEmpty() || std::none_of(inputs_.servers.begin(), inputs_.servers.end(),
                                   [&](const VpnServer& s) { return s.profile().id() == id; })) {
    return;
  }
  // Filters are cleared so the selected row cannot be hidden by a search or category.
  clearSearchAndCategory();
  highlighted_ = true;
  unfoldRowsHolding(id);
  // Cancelling before starting again means a second reveal restarts the full 900 ms.
  revealTimer_.cancel();
  revealTimer_ = timers_.singleShot(kRevealHighlight, [this] {
    highlighted_ = false;
    focus_->setHighlighted(false);
  });
  focus_->setHighlighted(true);
  rebuild();
}

void ServerBrowser::rebuild() {
  const std::optional<QString> category = effectiveCategory();
  ListModel model;
  model.rows = filterServerLocationGroups(groups_, category, query_);
  // Filtering is true for a query that is not blank once trimmed, or for an effective category.
  // For example, a query of "  " with "All" chosen is not filtering.
  model.filtering = !query_.trimmed().isEmpty() || category.has_value();
  model.expandedKeys = expandedKeys_;
  model.selectedId = inputs_.selectedId;
  // The count is the number of rows left after filtering.
  count_->setText(QString::number(model.rows.size()));
  chips_->setVisible(!categories_.empty());
  chips_->showChosen(category);
  // The Auto row is highlighted only when the selected id is the auto location id.
  auto_->set(inputs_.selectedId == home::kAutoLocationId, inputs_.autoServerName);
  const bool empty = model.rows.empty();
  // Visibility switches between the list and the empty state before the new model is set.
  list_->setVisible(!empty);
  empty_->setVisible(empty);
  list_->setModel(std::move(model));
}

// --- ServerSelectPage ---

ServerSelectPage::ServerSelectPage(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                                   QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-server-select"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget(this);
  page->setMaximumWidth(720);
  page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // At the start, as every page of the content area: the page takes the width up to its
  // maximum, the stretch after it the rest.
  outer->addWidget(page, 1000);
  // Against the page's stretch of 1000, this stretch takes only what is left once the page reaches
  // its maximum width.
  outer->addStretch(1);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  back_ = new QToolButton(page);
  auto* back = back_;
  back->setObjectName(QStringLiteral("marlune-server-select-back"));
  back->setIconSize(QSize(22, 22));
  back->setToolTip(QStringLiteral("Back"));
  back->setCursor(Qt::PointingHandCursor);
  setButtonVariant(back, ButtonVariant::icon);
  // Closing is deferred, so the button is not destroyed while it is still handling its own click.
  connect(back, &QToolButton::clicked, this, [this] {
    later(this, [this] {
      const auto onClose = callbacks_.onClose;
      if (onClose) onClose();
    });
  });
  top->addWidget(back);
  auto* title = plainLabel(QStringLiteral("Choose a location"), TextRole::headlineSmall, page);
  title->setObjectName(QStringLiteral("marlune-server-select-title"));
  top->addWidget(title);
  top->addStretch(1);
  column->addLayout(top);

  browser_ = new ServerBrowser(browserInputs(std::move(inputs)),
                               {.onSelect =
                                    [this](const QString& id) {
                                      // The callbacks are copied, so both can still run if
                                      // onSelect destroys this page. A choice always selects first
                                      // and then closes.
                                      const Callbacks callbacks = callbacks_;
                                      if (callbacks.onSelect) callbacks.onSelect(id);
                                      if (callbacks.onClose) callbacks.onClose();
                                    }},
                               timers);
  column->addWidget(new Panel(browser_, QMargins(18, 18, 18, 18), 24, page));
  column->addStretch(1);
}

// The page always shows the title "Locations" with the non-compact layout. With fillHeight off,
// the list shrinks to its content up to the list's maximum height.
ServerBrowser::Inputs ServerSelectPage::browserInputs(Inputs inputs) {
  return {.title = QStringLiteral("Locations"),
          .servers = std::move(inputs.servers),
          .selectedId = std::move(inputs.selectedId),
          .autoServerName = std::move(inputs.autoServerName),
          .fillHeight = false,
          .compact = false};
}

void ServerSelectPage::changeEvent(QEvent* event) {
  // A theme change restyles the window (a style change) and then sets its palette.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    restyleBack();
  }
  QWidget::changeEvent(event);
}

// Also when shown: a page made before it joined a dark window drew its arrow for light.
void ServerSelectPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyleBack();
}

void ServerSelectPage::restyleBack() {
  // The arrow is drawn in the current colour table's text colour. That is why it is repainted on
  // theme changes and when the page is shown.
  back_->setIcon(icon(QStringLiteral("arrow_back"), colorsOf(this).text));
}

void ServerSelectPage::setInputs(Inputs inputs) {
  // New inputs go through the same fixed title and layout flags as the constructor's inputs.
  browser_->setInputs(browserInputs(std::move(inputs)));
}

}  // namespace ui
