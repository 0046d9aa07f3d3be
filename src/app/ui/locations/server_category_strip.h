// The location browser's sideways strip of category chips. Used by the browser alone.
#pragma once

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/ui/foundation/kit.h"
#include "app/ui/locations/server_category_chip.h"
#include "app/ui/locations/server_location_groups.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui::server_view {

// the wheel moves it sideways.
class ServerCategoryStrip : public QScrollArea {
 public:
  // The compact flag sets the strip's height and the gap between chips. onSelected receives
  // nullopt for the "All" chip and a category slug for every other chip.
  ServerCategoryStrip(bool compact, std::function<void(std::optional<QString>)> onSelected,
                      QWidget* parent = nullptr)
      : QScrollArea(parent), compact_(compact), onSelected_(std::move(onSelected)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The compact strip is 28 px high and the regular one 32 px. The height is fixed, so only the
    // width grows with the browser.
    setFixedHeight(compact ? 28 : 32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click on a chip would otherwise give the strip the focus.
    setFocusPolicy(Qt::NoFocus);
    enableDragScrolling(this);
  }

  // Rebuilds every chip from the given categories in their order: "All" first, then one chip per
  // category. The stretch at the end keeps the chips packed to the left. The last chosen slug is
  // applied again, so the selection survives a rebuild; if that slug is gone, no chip is selected.
  void setCategories(const std::vector<ServerCategoryFilter>& categories) {
    // The old row is hidden at once and deleted from the event loop, so it is not painted in the
    // meantime.
    if (QWidget* old = takeWidget()) {
      old->hide();
      old->deleteLater();
    }
    // The old pairs point at chips in the row being deleted, so they must go before the new chips
    // are added.
    chips_.clear();
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact_ ? 6 : 8);
    add(row, QStringLiteral("All"), std::nullopt);
    for (const auto& c : categories) add(row, c.label, c.slug);
    row->addStretch(1);
    setWidget(content);
    showChosen(chosen_);
  }

  // The chips in their order, for the browser's Tab order.
  std::vector<QWidget*> chipWidgets() const {
    std::vector<QWidget*> out;
    for (const auto& [slug, chip] : chips_) out.push_back(chip);
    return out;
  }

  // Only marks the chips and never calls onSelected_. nullopt matches only the "All" chip.
  void showChosen(const std::optional<QString>& slug) {
    chosen_ = slug;
    for (const auto& [chipSlug, chip] : chips_) chip->setSelected(chipSlug == slug);
  }

 protected:
  // Uses the horizontal delta when there is one, else the vertical, at half speed. For example,
  // one vertical notch with y = 120 lowers the value by 60, which scrolls left. Accepting the
  // event keeps the parent from also scrolling.
  void wheelEvent(QWheelEvent* event) override {
    const QPoint d = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - (d.x() != 0 ? d.x() : d.y()) / 2);
    event->accept();
  }

 private:
  // Each chip captures its own copy of slug before it is moved into chips_. The click goes through
  // later() before onSelected_ runs. The object name is the prefix plus the slug, or "all" for the
  // "All" chip.
  void add(QHBoxLayout* row, const QString& label, std::optional<QString> slug) {
    auto* chip = new ServerCategoryChip(
        label, compact_, [this, slug] { later(this, [this, slug] { onSelected_(slug); }); });
    chip->setObjectName(QStringLiteral("marlune-category-") + slug.value_or(QStringLiteral("all")));
    row->addWidget(chip);
    chips_.emplace_back(std::move(slug), chip);
  }

  bool compact_;
  std::function<void(std::optional<QString>)> onSelected_;
  // Kept in layout order, so chipWidgets() gives "All" first.
  std::vector<std::pair<std::optional<QString>, ServerCategoryChip*>> chips_;
  // The slug last passed to showChosen. It is kept across setCategories.
  std::optional<QString> chosen_;
};

}  // namespace ui::server_view
