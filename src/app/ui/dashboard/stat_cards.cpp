// The cards' grid follows the width; the tappable ones take focus through a remote frame.
#include "app/ui/dashboard/stat_cards.h"

#include <QGridLayout>

#include "app/ui/dashboard/dashboard_parts.h"
#include "app/ui/dashboard/stat_card_widget.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/remote_focusable.h"

namespace ui {

namespace {

using namespace dashboard;

// How far a panel's card sits inside its widget on each side (room for its shadow).
const int kPanelShadowInset = shadowMargins(Shadow{QColor(), 10, {0, 4}}).left();

}  // namespace

StatCards::StatCards(std::function<void()> onProtocol, std::function<void()> onDns, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-stat-cards"));
  grid_ = new QGridLayout(this);
  // Inset like the panels above and below, whose cards leave room for their shadows.
  grid_->setContentsMargins(kPanelShadowInset, 0, kPanelShadowInset, 0);
  grid_->setSpacing(12);
  const std::function<void()> taps[] = {{}, {}, std::move(onProtocol), std::move(onDns)};
  for (const auto& tap : taps) {
    auto* card = new StatCardWidget(nullptr);
    cards_.push_back(card);
    if (tap) {
      auto* focusable = new RemoteFocusable(tap, card, kCardRadius, this);
      cells_.push_back(focusable);
    } else {
      card->setParent(this);
      cells_.push_back(card);
    }
  }
  place(2);
}

void StatCards::set(const std::vector<StatItem>& items) {
  for (std::size_t i = 0; i < cards_.size() && i < items.size(); ++i) name(i, items[i]);
}

void StatCards::setItem(StatCard card, const StatItem& item) {
  name(static_cast<std::size_t>(card), item);
}

// A card that takes focus is read as a button named by its label and value.
void StatCards::name(std::size_t i, const StatItem& item) {
  cards_[i]->set(item);
  if (cells_[i] != cards_[i]) cells_[i]->setAccessibleName(item.label + QStringLiteral(": ") + item.value);
}

void StatCards::setTight(bool tight) {
  for (StatCardWidget* card : cards_) card->setTight(tight);
}

void StatCards::resizeEvent(QResizeEvent*) { place(statCardsPerRow(width())); }

void StatCards::place(int perRow) {
  if (perRow == perRow_) return;
  perRow_ = perRow;
  for (QWidget* cell : cells_) grid_->removeWidget(cell);
  for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, c < perRow ? 1 : 0);
  for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
    grid_->addWidget(cells_[static_cast<std::size_t>(i)], i / perRow, i % perRow);
  }
}

}  // namespace ui
