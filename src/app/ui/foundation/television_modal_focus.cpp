// Tab order inside the trap wraps at either end; showing it brings focus in.
#include "app/ui/foundation/television_modal_focus.h"

#include <QApplication>
#include <QVBoxLayout>

#include "app/ui/foundation/television_focus.h"

namespace ui {

TelevisionModalFocus::TelevisionModalFocus(bool active, QWidget* child, QWidget* parent)
    : QWidget(parent), active_(active), child_(child) {
  // No margins, and the child's size policy below, so wrapping a child changes no layout.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child_);
  setSizePolicy(child_->sizePolicy());
}

// Starts at the widget itself; inactive traps are passed over, so an active outer one is still
// found.
TelevisionModalFocus* TelevisionModalFocus::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* trap = qobject_cast<TelevisionModalFocus*>(const_cast<QWidget*>(w))) {
      if (trap->active()) return trap;
    }
  }
  return nullptr;
}

bool TelevisionModalFocus::focusNextPrevChild(bool next) {
  if (!active_) return QWidget::focusNextPrevChild(next);
  const auto candidates = focusCandidates(this);
  // Nothing to focus: Tab is still swallowed so focus cannot leave.
  if (candidates.isEmpty()) return true;
  // Tab order inside the trap, wrapping at either end.
  QList<QWidget*> order;
  QWidget* start = candidates.first();
  // Follows the focus chain from the first candidate, so the order matches Tab order; stops when
  // the chain loops back or every candidate is in.
  for (QWidget* w = start;;) {
    if (candidates.contains(w) && !order.contains(w)) order << w;
    w = w->nextInFocusChain();
    if (w == start || order.size() == candidates.size()) break;
  }
  const int at = order.indexOf(QApplication::focusWidget());
  const int n = static_cast<int>(order.size());
  // Backward adds n - 1 to keep the modulo positive: four stops, focus at 0, Shift+Tab reaches 3;
  // focus outside the trap lands on the first.
  const int to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
  order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TelevisionModalFocus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!active_) return;
  const QWidget* focused = QApplication::focusWidget();
  // Focus already inside stays where it is.
  if (focused && isAncestorOf(focused)) return;
  const auto candidates = focusCandidates(this);
  if (!candidates.isEmpty()) candidates.first()->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
