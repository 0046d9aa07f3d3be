// The open traps, the content's Tab order and where focus goes back to.
#include "app/ui/foundation/modal_focus_trap.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>


namespace ui {

namespace {

// The open traps, the newest last: only the topmost of a window holds its focus.
QList<ModalFocusTrap*>& openTraps() {
  static QList<ModalFocusTrap*> traps;
  return traps;
}

bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

// The content's controls in Tab order.
QList<QWidget*> tabOrderIn(QWidget* scope) {
  QList<QWidget*> order;
  for (QWidget* w = scope->nextInFocusChain(); w != scope; w = w->nextInFocusChain()) {
    if (scope->isAncestorOf(w) && takesTab(w) && !order.contains(w)) order << w;
    if (order.size() > 10000) break;
  }
  return order;
}

}  // namespace

bool takesTab(const QWidget* w) {
  return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
         !w->focusProxy();
}

ModalFocusTrap::ModalFocusTrap(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
  setSizePolicy(child->sizePolicy());
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget*, QWidget* now) { followFocus(now); });
}

ModalFocusTrap::~ModalFocusTrap() {
  // The children go after this destructor, moving focus as they go.
  disconnect(focusWatch_);
  openTraps().removeAll(this);
}

bool ModalFocusTrap::focusFirst() {
  const QList<QWidget*> order = tabOrderIn(this);
  const auto field = std::find_if(order.begin(), order.end(), isField);
  QWidget* first = field != order.end() ? *field : order.value(0);
  if (!first) return false;
  first->setFocus(Qt::OtherFocusReason);
  return true;
}

bool ModalFocusTrap::isTopmost() const {
  for (auto it = openTraps().crbegin(); it != openTraps().crend(); ++it) {
    if ((*it)->window() == window()) return *it == this;
  }
  return false;
}

void ModalFocusTrap::followFocus(QWidget* now) {
  if (!now || !isVisible() || now->window() != window()) return;
  if (isAncestorOf(now)) {
    lastInside_ = now;
    return;
  }
  if (!isTopmost()) return;
  // Focus fell behind the overlay (its widget went away, or a program moved it): back inside.
  if (lastInside_ && takesTab(lastInside_) && isAncestorOf(lastInside_)) {
    lastInside_->setFocus(Qt::OtherFocusReason);
  } else if (!focusFirst()) {
    setFocus(Qt::OtherFocusReason);
  }
}

bool ModalFocusTrap::focusNextPrevChild(bool next) {
  const QList<QWidget*> order = tabOrderIn(this);
  if (order.isEmpty()) {
    // Nothing inside takes focus now (a busy form): the trap holds it, not the page behind.
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  const int n = static_cast<int>(order.size());
  const int at = order.indexOf(QApplication::focusWidget());
  const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ModalFocusTrap::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  openTraps().removeAll(this);
  openTraps().append(this);
  const QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused)) return;
  focusFirst();
}

void ModalFocusTrap::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  openTraps().removeAll(this);
}

}  // namespace ui
