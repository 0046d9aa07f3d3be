// Focus is parked on the scope meanwhile and given to the rebuilt control of the same name.
#include "app/ui/foundation/focus_keeper.h"

#include <QApplication>

#include "app/ui/foundation/television_focus.h"

namespace ui {

FocusKeeper::FocusKeeper(QWidget* scope) : scope_(scope) {
  QWidget* focused = QApplication::focusWidget();
  // active_ stays false, so restore and the destructor do nothing.
  if (!focused || !scope->isAncestorOf(focused)) return;
  active_ = true;
  // Only the name is kept, because the rebuild may delete the widget itself.
  name_ = focused->objectName();
  // Focus moves to the scope before the old widgets go away.
  scope->setFocus(Qt::OtherFocusReason);
}

FocusKeeper::~FocusKeeper() { restore(); }

void FocusKeeper::restore() {
  if (!active_) return;
  // Cleared first, so an explicit restore followed by the destructor acts only once.
  active_ = false;
  // Only while focus is still parked: the user may have moved on meanwhile.
  if (!scope_ || QApplication::focusWidget() != scope_) return;
  QWidget* target = nullptr;
  if (!name_.isEmpty()) {
    // Several widgets may share the name. The first one canTakeFocus accepts, in findChildren
    // order, wins.
    for (QWidget* w : scope_->findChildren<QWidget*>(name_)) {
      if (canTakeFocus(w)) {
        target = w;
        break;
      }
    }
  }
  if (!target) target = firstTabStop(scope_);
  if (!target) return;
  target->setFocus(Qt::OtherFocusReason);
  // Brings the new target into view in the scroll areas around it.
  revealInScrollAreas(target);
}

FocusReturn FocusReturn::ofFocused() {
  FocusReturn r;
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return r;
  r.remembered_ = true;
  r.widget_ = focused;
  r.name_ = focused->objectName();
  // Kept in window coordinates, so it can be compared with controls built later or moved.
  r.centre_ = focused->mapTo(focused->window(), focused->rect().center());
  return r;
}

bool FocusReturn::restore(QWidget* scope, const QWidget* except) const {
  if (!remembered_ || !scope) return false;
  const auto within = [&](const QWidget* w) {
    return w && w->isVisible() && w->isEnabled() && (w == scope || scope->isAncestorOf(w)) &&
           !(except && (w == except || except->isAncestorOf(w)));
  };
  const auto usable = [&](const QWidget* w) { return within(w) && canTakeFocus(w); };
  // The control itself takes focus back as it had it, whatever its policy.
  QWidget* target = within(widget_) ? widget_.data() : nullptr;
  if (!target && !name_.isEmpty()) {
    for (QWidget* w : scope->findChildren<QWidget*>(name_)) {
      if (usable(w)) {
        target = w;
        break;
      }
    }
  }
  if (!target) {
    // -1 means no candidate yet. Squared distances are computed in qint64 so wide windows cannot
    // overflow int; for example, an offset of (300, 400) gives 250000.
    qint64 best = -1;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
      if (!usable(w)) continue;
      const QPoint d = w->mapTo(w->window(), w->rect().center()) - centre_;
      const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
      // Strict less-than keeps the earliest control in findChildren order on a tie.
      if (best < 0 || distance < best) {
        best = distance;
        target = w;
      }
    }
  }
  if (!target) return false;
  target->setFocus(Qt::OtherFocusReason);
  revealInScrollAreas(target);
  return true;
}

}  // namespace ui
