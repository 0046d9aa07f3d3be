// Pushing, popping and replacing the pages over the base one.
#include "app/ui/foundation/page_stack.h"

namespace ui {

PageStack::PageStack(QWidget* base, QWidget* parent) : QStackedWidget(parent) { addWidget(base); }

void PageStack::push(QWidget* page) {
  addWidget(page);
  setCurrentWidget(page);
  emit depthChanged(depth());
}

void PageStack::pop() {
  if (count() <= 1) return;
  QWidget* top = widget(count() - 1);
  removeWidget(top);
  top->hide();
  top->deleteLater();
  setCurrentIndex(count() - 1);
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
  emit depthChanged(depth());
}

PageStack* PageStack::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* stack = qobject_cast<PageStack*>(const_cast<QWidget*>(w))) return stack;
  }
  return nullptr;
}

}  // namespace ui
