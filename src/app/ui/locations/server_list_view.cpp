// The location list: sections and rows laid out by their fixed heights and built only where
// they are in view, with the unfolding of a row's exact servers.
#include "app/ui/locations/server_list_view.h"

#include <QApplication>
#include <QPainter>

#include "app/ui/foundation/focus_keeper.h"
#include "app/ui/locations/exact_server_toggle.h"
#include "app/ui/locations/server_tile.h"

namespace ui::server_view {

ServerListView::ServerListView(bool compact, bool fillHeight, Callbacks callbacks, QWidget* parent)
    : QScrollArea(parent),
      compact_(compact),
      fillHeight_(fillHeight),
      callbacks_(std::move(callbacks)),
      canvas_(new Canvas(this)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setWidget(canvas_);
  // A click on a row would otherwise give the list the focus; the wheel still scrolls it.
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(false);
  canvas_->setAutoFillBackground(false);
  // A filling list grows in both directions. Otherwise the list may shrink but never grows past
  // kListMaxHeight.
  if (fillHeight) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setMaximumHeight(kListMaxHeight);
  }
  // Scrolling builds the rows that come into range and drops those that leave it.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materialize(); });
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget*, QWidget* now) { followFocus(now); });
  styleScrollBar();
}

// Without the disconnect, the focus moves made by the dying rows would call followFocus on a list
// that is already being destroyed.
ServerListView::~ServerListView() {
  // The rows go after this destructor, moving focus as they go.
  disconnect(focusWatch_);
}

// Every widget is dropped and rebuilt: the items are recomputed, then place() positions them and
// builds those in view.
void ServerListView::setModel(ListModel model) {
  // The row the user pressed is built again; focus goes back to it, not down the chain.
  FocusKeeper keepFocus(this);
  model_ = std::move(model);
  dropAll();
  buildItems();
  place();
}

void ServerListView::followFocus(QWidget* now) {
  // Rows exist only near the viewport: the list scrolls to the focused one, which builds its
  // neighbours, so the keyboard and a remote reach every row.
  if (now && canvas_->isAncestorOf(now)) ensureWidgetVisible(now, 0, rowSpacing(compact_));
}

void ServerListView::orderTabStops() {
  // Rows are made as they come into view, not in reading order: Tab follows their places.
  QWidget* previous = nullptr;
  const auto chain = [&previous](QWidget* w) {
    if (!(w->focusPolicy() & Qt::TabFocus)) return;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  };
  // widgets_ is ordered by item index, which puts the chain in list order. Headings are skipped
  // because labels take no Tab focus. A row contributes its tile and then its pill; a nested box
  // contributes its direct child tiles.
  for (const auto& [index, w] : widgets_) {
    if (auto* tile = qobject_cast<ServerTile*>(w)) {
      chain(tile);
      if (QWidget* pill = tile->trailing()) chain(pill);
    } else if (items_[index].kind == Kind::nested) {
      for (auto* exact : w->findChildren<ServerTile*>(QString(), Qt::FindDirectChildrenOnly)) {
        chain(exact);
      }
    }
  }
}

void ServerListView::animateExpansion(const QString& key, bool expanding) {
  auto& anim = animations_[key];
  // An existing animation continues from its current value, so reversing halfway does not jump. A
  // new one starts from the opposite end.
  const qreal from = anim ? anim->currentValue().toReal() : (expanding ? 0.0 : 1.0);
  if (anim) {
    anim->stop();
  } else {
    anim = std::make_unique<QVariantAnimation>();
    anim->setDuration(kExactServersFadeMs);
    // Every step re-lays the list, because the nested item's height comes from expansion().
    QObject::connect(anim.get(), &QVariantAnimation::valueChanged, this, [this] { place(); });
    // Once the animation has finished and been removed, expansion() reads model_.expandedKeys
    // again. The final state therefore holds only if the model agrees with it.
    QObject::connect(anim.get(), &QVariantAnimation::finished, this, [this, key] {
      // Deleted from the event loop: this runs inside the animation's own signal.
      if (auto it = animations_.find(key); it != animations_.end()) {
        // The pointer is released before erase so that the unique_ptr does not delete the
        // animation at once.
        it->second.release()->deleteLater();
        animations_.erase(it);
      }
      place();
    });
  }
  anim->setStartValue(from);
  anim->setEndValue(expanding ? 1.0 : 0.0);
  anim->start();
}

QSize ServerListView::sizeHint() const {
  // A filling list asks for 240 px. Otherwise it asks for its content height, capped at
  // kListMaxHeight.
  const int h = fillHeight_ ? 240 : qMin(contentHeight_, kListMaxHeight);
  return {QScrollArea::sizeHint().width(), h};
}

void ServerListView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  place();
}

void ServerListView::changeEvent(QEvent* event) {
  // The bar's colours come from the palette's muted text colour, so a palette change must restyle
  // it.
  if (event->type() == QEvent::PaletteChange) styleScrollBar();
  QScrollArea::changeEvent(event);
}

void ServerListView::styleScrollBar() {
  const QColor muted = mutedText(this);
  // Converts an alpha fraction to 0–255. For example, 0.35 becomes 89 and 0.6 becomes 153.
  const auto rgba = [](const QColor& c, qreal alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(alpha * 255));
  };
  verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 0 2px "
                     "2px; border: none; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                     " min-height: 32px; }"
                     "QScrollBar::handle:vertical:hover { background: %2; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {"
                     " height: 0; border: none; background: none; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
                     " background: none; }")
          .arg(rgba(muted, 0.35), rgba(muted, 0.6)));
}

bool ServerListView::shownExpanded(const ServerLocationGroup& row) const {
  // While filtering, every row shows its exact servers, whatever expandedKeys holds.
  return model_.filtering || model_.expandedKeys.contains(row.key());
}

qreal ServerListView::expansion(const ServerLocationGroup& row) const {
  if (model_.filtering) return 1;
  if (auto it = animations_.find(row.key()); it != animations_.end() && it->second)
    return it->second->currentValue().toReal();
  return model_.expandedKeys.contains(row.key()) ? 1 : 0;
}

int ServerListView::nestedFullHeight(const ServerLocationGroup& row) const {
  // Nested tiles are always compact. For example, three exact servers take 3 × (compact tile
  // height + row spacing).
  return static_cast<int>(row.exactServers().size()) *
         (ServerTile::heightFor(true) + rowSpacing(compact_));
}

// Sections come from groupName in the order each group first appears. For example, groups A, B, A
// give section A with rows 0 and 2, then section B with row 1. A nested item follows only a row
// that has exact servers.
void ServerListView::buildItems() {
  items_.clear();
  std::vector<std::vector<int>> sections;
  QHash<QString, int> sectionOf;
  for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i) {
    const QString group = model_.rows[i].server().groupName();
    auto found = sectionOf.constFind(group);
    if (found == sectionOf.cend()) {
      found = sectionOf.insert(group, static_cast<int>(sections.size()));
      sections.emplace_back();
    }
    sections[*found].push_back(i);
  }
  for (const auto& section : sections) {
    items_.push_back({Kind::heading, section.front()});
    for (int i : section) {
      items_.push_back({Kind::row, i});
      if (!model_.rows[i].exactServers().empty()) items_.push_back({Kind::nested, i});
    }
  }
}

void ServerListView::place() {
  int y = 0;
  bool first = true;
  for (Item& item : items_) {
    switch (item.kind) {
      case Kind::heading:
        // A section gap goes before every heading except the first. Only rows get row spacing
        // after them.
        if (!first) y += sectionGap(compact_);
        first = false;
        item.height = headingHeight(compact_);
        break;
      case Kind::row:
        item.height = ServerTile::heightFor(compact_);
        break;
      case Kind::nested:
        // The height is scaled by the expansion. For example, at 0.5 a full height of 120 gives
        // 60.
        item.height =
            qRound(expansion(model_.rows[item.row]) * nestedFullHeight(model_.rows[item.row]));
        break;
    }
    item.y = y;
    y += item.height;
    if (item.kind == Kind::row) y += rowSpacing(compact_);
  }
  // Setting the fixed height resizes the canvas, and Canvas calls place() again. The unchanged y
  // then stops the loop. updateGeometry makes parent layouts read sizeHint again.
  if (contentHeight_ != y) {
    contentHeight_ = y;
    canvas_->setFixedHeight(y);
    updateGeometry();
  }
  materialize();
}

void ServerListView::materialize() {
  // The widgets kept cover the viewport plus an overscan above and below it. For example, with a
  // viewport of 400 and a scroll position of 1000, the range is 600 to 1800.
  const int overscan = qMax(viewport()->height(), 200);
  const int top = verticalScrollBar()->value() - overscan;
  const int bottom = verticalScrollBar()->value() + viewport()->height() + overscan;
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    const Item& item = items_[it->first];
    // Zero-height items are collapsed nested boxes; they get no widget.
    if (item.height <= 0 || item.y + item.height < top || item.y > bottom) {
      drop(it->second);
      it = widgets_.erase(it);
    } else {
      ++it;
    }
  }
  // Valid because place() gives items rising y values. This finds the first item whose bottom
  // reaches the top of the range.
  const auto firstVisible =
      std::lower_bound(items_.begin(), items_.end(), top,
                       [](const Item& item, int value) { return item.y + item.height < value; });
  bool created = false;
  for (auto it = firstVisible; it != items_.end() && it->y <= bottom; ++it) {
    if (it->height <= 0) continue;
    const int index = static_cast<int>(it - items_.begin());
    // operator[] inserts a null entry for a new index, which create() then fills.
    QWidget*& w = widgets_[index];
    if (!w) {
      w = create(*it);
      w->show();
      created = true;
    }
    // Nested servers are clipped to the animated height and faded while it moves.
    w->setGeometry(0, it->y, canvas_->width(), it->height);
    if (it->kind == Kind::nested) {
      const qreal e = expansion(model_.rows[it->row]);
      // The box fades while it is partly open. Setting a null effect at full expansion removes the
      // opacity effect and deletes it.
      if (e < 1) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        if (!effect) {
          effect = new QGraphicsOpacityEffect(w);
          w->setGraphicsEffect(effect);
        }
        effect->setOpacity(e);
      } else if (w->graphicsEffect()) {
        w->setGraphicsEffect(nullptr);
      }
    }
  }
  // Tab order only needs redoing when new widgets were made.
  if (created) orderTabStops();
}

QWidget* ServerListView::create(const Item& item) {
  const ServerLocationGroup& row = model_.rows[item.row];
  switch (item.kind) {
    case Kind::heading: {
      // A heading shows the group name of its section's first row.
      auto* heading = new QLabel(row.server().groupName(), canvas_);
      heading->setTextFormat(Qt::PlainText);
      QFont f = textFont(TextRole::labelMedium);
      f.setWeight(QFont::DemiBold);
      f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
      heading->setFont(f);
      heading->setProperty("muted", true);
      heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      heading->setContentsMargins(4, 0, 4, 0);
      return heading;
    }
    case Kind::row: {
      ExactServerToggle* toggle = nullptr;
      const bool expanded = shownExpanded(row);
      if (!row.exactServers().empty()) {
        toggle = new ExactServerToggle(
            static_cast<int>(row.exactServers().size()), expanded,
            [this, key = row.key()] { callbacks_.onToggle(key); }, compact_);
        toggle->setObjectName(QStringLiteral("marlune-location-pill-") +
                              row.server().profile().id());
      }
      // The tap callback keeps a copy of the row and its expanded state as they were when the tile
      // was made. A new model rebuilds the tile.
      return new ServerTile(
          row.server(), row.server().profile().id() == model_.selectedId,
          [this, row, expanded] { callbacks_.onRowTap(row, expanded); }, compact_, toggle, canvas_);
    }
    case Kind::nested: {
      auto* box = new NestedServers(nestedIndent(compact_), rowSpacing(compact_), canvas_);
      for (const VpnServer& exact : row.exactServers()) {
        // These tiles are children of the box, which stacks them when it is resized. They are
        // compact and have no pill.
        new ServerTile(
            exact, exact.profile().id() == model_.selectedId,
            [this, id = exact.profile().id()] { callbacks_.onExactTap(id); }, true, nullptr, box);
      }
      return box;
    }
  }
  return nullptr;
}

void ServerListView::drop(QWidget* w) {
  // A tile may be the one whose click is being handled.
  w->hide();
  w->deleteLater();
}

void ServerListView::dropAll() {
  for (auto& [index, w] : widgets_) drop(w);
  widgets_.clear();
}

}  // namespace ui::server_view
