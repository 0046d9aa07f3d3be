// The location browser: header, search field, category chips, the Auto row and the list
// (server_list_view.h), with the view state that survives input changes.
#include "app/ui/locations/server_browser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/home/server_rules.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/auto_location_tile.h"
#include "app/ui/locations/empty_server_list.h"
#include "app/ui/locations/server_category_strip.h"
#include "app/ui/locations/server_list_focus_effect.h"
#include "app/ui/locations/server_list_view.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui {

using namespace server_view;

// The chips are made again when the categories change, after the rows below them: Tab goes
// from the search field through the chips to the Auto row, in reading order.
void orderHeaderTabStops(QWidget* search, const ServerCategoryStrip* chips, QWidget* autoRow) {
  // Chains the tab order search, then each chip in order, then the Auto row. It must run again
  // whenever the strip makes new chip widgets.
  QWidget* previous = search;
  for (QWidget* chip : chips->chipWidgets()) {
    QWidget::setTabOrder(previous, chip);
    previous = chip;
  }
  QWidget::setTabOrder(previous, autoRow);
}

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
  search_->setAccessibleName(QStringLiteral("Search location"));
  search_->setClearButtonEnabled(false);
  // A leading action with no icon yet. The icon is set at the end of the constructor and again on
  // each palette change, so its tint follows the theme.
  searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  if (compact) {
    // The dense field: less padding than the theme's inputs (the focused border grows into it).
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 7px 10px; border-radius: 14px; }"
                       "QLineEdit:focus { padding: 6px 9px; }"));
  }
  // Every keystroke stores the query and rebuilds the list.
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
             // The row is copied into the queued lambda by value, so it stays valid even if a
             // rebuild replaces the list's rows before the lambda runs.
             later(this, [this, row, expanded] { selectRow(row, expanded); });
           },
       .onExactTap = [this](const QString& id) { later(this, [this, id] { select(id); }); },
       .onToggle =
           [this](const QString& key) { later(this, [this, key] { toggleExpanded(key); }); }},
      listBox);
  listLayout->addWidget(list_);
  empty_ = new EmptyServerList(listBox);
  listLayout->addWidget(empty_);
  // The focus effect wraps listBox, and the effect goes into the column in place of listBox. It
  // copies the list's size policy so it grows the same way.
  focus_ = new ServerListFocusEffect(listBox, this);
  focus_->setSizePolicy(list_->sizePolicy());
  column->addWidget(focus_, inputs_.fillHeight ? 1 : 0);
  // Without fillHeight, a trailing stretch takes the spare height, so the list keeps its own
  // height at the top.
  if (!inputs_.fillHeight) column->addStretch(1);

  // The order matters: the groups need the plan, the tab order needs the new chips, and
  // syncExpandedLocations reads groups_ before rebuild uses expandedKeys_.
  plan_ = planServerLocations(inputs_.servers);
  groups_ = groupsOfPlan(plan_, inputs_.servers);
  chips_->setCategories(plan_.categories);
  orderHeaderTabStops(search_, chips_, auto_);
  searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  syncExpandedLocations();
  rebuild();
}

// Cancels the pending reveal, whose callback uses this and focus_, so it cannot run after the
// browser is gone.
ServerBrowser::~ServerBrowser() { revealTimer_.cancel(); }

void ServerBrowser::changeEvent(QEvent* event) {
  // The theme arrives as a palette: the field's icon is tinted for it.
  if (event->type() == QEvent::PaletteChange) {
    searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  }
  QWidget::changeEvent(event);
}

void ServerBrowser::setInputs(Inputs inputs) {
  // Health and latency updates keep every profile: the grouping and the chips stay as made.
  const bool profilesKept = std::equal(
      inputs.servers.begin(), inputs.servers.end(), inputs_.servers.begin(), inputs_.servers.end(),
      [](const VpnServer& a, const VpnServer& b) { return a.sharesProfileWith(b); });
  // Computed only when the profiles differ. Profiles can change while the ids stay the same in the
  // same order; then the plan is remade but the search and category survive.
  const bool idsChanged =
      !profilesKept &&
      !std::equal(inputs.servers.begin(), inputs.servers.end(), inputs_.servers.begin(),
                  inputs_.servers.end(), [](const VpnServer& a, const VpnServer& b) {
                    return a.profile().id() == b.profile().id();
                  });
  const bool selectionChanged = inputs.selectedId != inputs_.selectedId;
  inputs_ = std::move(inputs);
  title_->setText(inputs_.title);
  if (!profilesKept) {
    ServerLocationPlan plan = planServerLocations(inputs_.servers);
    // The chips are remade only when the categories really differ, and the tab order is then
    // rebuilt for the new chip widgets.
    const bool chipsChanged = plan.categories != plan_.categories;
    plan_ = std::move(plan);
    if (chipsChanged) {
      chips_->setCategories(plan_.categories);
      orderHeaderTabStops(search_, chips_, auto_);
    }
  }
  // The groups are always remade, because the new servers carry fresh health and latency even when
  // their profiles are kept.
  groups_ = groupsOfPlan(plan_, inputs_.servers);
  if (idsChanged) clearSearchAndCategory();
  // Expanded rows are kept across updates. Keys of rows that are no longer foldable are dropped,
  // and the row holding a new selection is unfolded.
  if (idsChanged || selectionChanged) syncExpandedLocations();
  rebuild();
}

std::optional<QString> ServerBrowser::effectiveCategory() const {
  // A category absent from the current plan counts as none. category_ itself is kept, so the
  // chosen chip returns if that category comes back.
  if (!category_) return std::nullopt;
  const bool present =
      std::any_of(plan_.categories.begin(), plan_.categories.end(),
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

void ServerBrowser::clearSearchAndCategory() {
  query_.clear();
  {
    // Blocks textChanged so that clearing the field does not call setQuery and rebuild. Callers
    // rebuild once themselves.
    const QSignalBlocker quiet(search_);
    search_->clear();
  }
  category_.reset();
}

void ServerBrowser::syncExpandedLocations() {
  QSet<QString> foldable;
  for (const auto& row : groups_) {
    if (!row.exactServers().empty()) foldable.insert(row.key());
  }
  // Drops the keys of rows that no longer exist or no longer have exact servers.
  expandedKeys_.removeIf([&](const QString& key) { return !foldable.contains(key); });
  unfoldRowsHolding(inputs_.selectedId);
}

void ServerBrowser::unfoldRowsHolding(const QString& id) {
  if (id.isEmpty()) return;
  for (const auto& row : groups_) {
    const auto& exact = row.exactServers();
    const bool holds = std::any_of(exact.begin(), exact.end(),
                                   [&](const VpnServer& s) { return s.profile().id() == id; });
    // The contains check keeps expandedKeys_ free of duplicates.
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
  // The list is told which row is animating before rebuild hands it the new model.
  list_->animateExpansion(key, expanding);
  rebuild();
}

void ServerBrowser::select(const QString& id) {
  // A copy: the owner may replace this browser from inside the call.
  const auto onSelect = callbacks_.onSelect;
  if (onSelect) onSelect(id);
}

void ServerBrowser::selectRow(const ServerLocationGroup& row, bool expanded) {
  // onSelect can destroy the browser. The guard stops here if that happened, before expandedKeys_
  // is touched.
  const QPointer<ServerBrowser> self(this);
  select(row.server().profile().id());
  if (!self) return;
  // Tapping a folded row that has exact servers also unfolds it. Both the list's expanded flag and
  // expandedKeys_ must say folded.
  if (!row.exactServers().empty() && !expanded && !expandedKeys_.contains(row.key())) {
    toggleExpanded(row.key());
  }
}

void ServerBrowser::revealSelectedServer() {
  const QString& id = inputs_.selectedId;
  // Returns when the id is empty or matches no server's profile id in the inputs.
  if (id.isEmpty() || std::none_of(inputs_.servers.begin(), inputs_.servers.end(),
                                   [&](const VpnServer& s) { return s.profile().id() == id; })) {
    return;
  }
  clearSearchAndCategory();
  highlighted_ = true;
  unfoldRowsHolding(id);
  revealTimer_.cancel();
  // Replaces any earlier reveal, so repeated reveals restart the full highlight period instead of
  // stacking timers.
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
  // Filtering means the query is not blank after trimming, or a category is in effect. A query of
  // "  " therefore does not count, though the raw query_ still goes to the filter.
  model.filtering = !query_.trimmed().isEmpty() || category.has_value();
  model.expandedKeys = expandedKeys_;
  model.selectedId = inputs_.selectedId;
  // Counts the filtered rows, not all locations.
  count_->setText(QString::number(model.rows.size()));
  chips_->setVisible(!plan_.categories.empty());
  chips_->showChosen(category);
  // The Auto tile is selected only when selectedId equals kAutoLocationId.
  auto_->set(inputs_.selectedId == home::kAutoLocationId, inputs_.autoServerName);
  const bool empty = model.rows.empty();
  // The list and the empty state are swapped, so exactly one of them is visible.
  list_->setVisible(!empty);
  empty_->setVisible(empty);
  // The model is moved in last, after its row count has been read above.
  list_->setModel(std::move(model));
}

}  // namespace ui
