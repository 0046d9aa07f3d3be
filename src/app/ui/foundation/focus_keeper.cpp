// Focus is parked on the scope meanwhile and given to the rebuilt control of the same name.
#include "app/ui/foundation/focus_keeper.h"

#include <QApplication>

#include "app/ui/foundation/television_focus.h"

namespace ui {

FocusKeeper::FocusKeeper(QWidget* scope) : scope_(scope) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || !scope->isAncestorOf(focused)) return;
  active_ = true;
  name_ = focused->objectName();
  scope->setFocus(Qt::OtherFocusReason);
}

FocusKeeper::~FocusKeeper() { restore(); }

void FocusKeeper::restore() {
  if (!active_) return;
  active_ = false;
  // Only while focus is still parked: the user may have moved on meanwhile.
  if (!scope_ || QApplication::focusWidget() != scope_) return;
  QWidget* target = nullptr;
  if (!name_.isEmpty()) {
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
  revealInScrollAreas(target);
}

}  // namespace ui
