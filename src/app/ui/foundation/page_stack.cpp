// Pushing, popping and replacing the pages over the base one, and where focus goes meanwhile.
#include "app/ui/foundation/page_stack.h"

#include <QApplication>

#include "app/ui/foundation/television_focus.h"

namespace ui {

namespace {

bool focusUnder(const QWidget* scope) {
  const QWidget* f = QApplication::focusWidget();
  return f && (f == scope || scope->isAncestorOf(f));
}

}  // namespace

PageStack::PageStack(QWidget* base, QWidget* parent) : QStackedWidget(parent) {
  if (base) addWidget(base);
}

void PageStack::push(QWidget* page) {
  returns_.push_back(FocusReturn::ofFocused());
  addWidget(page);
  setCurrentWidget(page);
  focusPushed(page);
  emit depthChanged(depth());
}

void PageStack::pop() {
  if (count() <= 1) return;
  QWidget* top = widget(count() - 1);
  const bool hadFocus = focusUnder(top);
  removeWidget(top);
  top->hide();
  top->deleteLater();
  setCurrentIndex(count() - 1);
  giveFocusBack(hadFocus);
  emit depthChanged(depth());
}

void PageStack::replaceTop(QWidget* page) {
  if (count() <= 1) {
    push(page);
    return;
  }
  QWidget* top = widget(count() - 1);
  addWidget(page);
  setCurrentWidget(page);
  removeWidget(top);
  top->hide();
  top->deleteLater();
  // Going back skips the page replaced: focus still goes back to what opened the first one.
  focusPushed(page);
  emit depthChanged(depth());
}

void PageStack::focusPushed(QWidget* page) {
  // Focus left behind on the hidden page (or none at all) moves to the new page.
  if (focusUnder(page)) return;
  if (QWidget* first = firstTabStop(page)) first->setFocus(Qt::OtherFocusReason);
}

void PageStack::giveFocusBack(bool hadFocus) {
  if (returns_.empty()) return;
  const FocusReturn back = returns_.back();
  returns_.pop_back();
  const QWidget* f = QApplication::focusWidget();
  if (!hadFocus && f && f->isVisible()) return;
  back.restore(currentWidget());
}

PageStack* PageStack::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* stack = qobject_cast<PageStack*>(const_cast<QWidget*>(w))) return stack;
  }
  return nullptr;
}

}  // namespace ui
