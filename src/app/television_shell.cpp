// Directional focus for the routed content.
#include "app/television_shell.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/television_modal_focus.h"

namespace {

// Text fields keep left and right for the caret.
bool keepsHorizontalKeys(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

}  // namespace

// A null child is replaced by an empty widget. Off a television the shell is only a margin-free
// layout and installs no filter.
TelevisionShell::TelevisionShell(bool isTelevision, QWidget* child, QWidget* parent)
    : QWidget(parent), isTelevision_(isTelevision), child_(child ? child : new QWidget) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child_);
  if (!isTelevision_) return;
  ui::setDirectionalNavigation(this, true);
  // The application-wide filter sees key presses meant for any widget before they reach it.
  qApp->installEventFilter(this);
}

bool TelevisionShell::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* focused = qobject_cast<QWidget*>(watched);
  // Only a key aimed at the focus widget inside this shell is handled; every other event passes on
  // unchanged.
  if (!focused || focused != QApplication::focusWidget() || !isAncestorOf(focused)) {
    return QWidget::eventFilter(watched, event);
  }
  const auto key = static_cast<Qt::Key>(static_cast<QKeyEvent*>(event)->key());
  const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
  if (!horizontal && !vertical) return QWidget::eventFilter(watched, event);
  // Text fields and spin boxes keep left and right for the caret, but up and down still move
  // focus.
  if (horizontal && keepsHorizontalKeys(focused)) return QWidget::eventFilter(watched, event);
  // Inside a modal focus scope, movement stays within that scope.
  QWidget* scope = ui::TelevisionModalFocus::of(focused);
  ui::moveFocusInDirection(scope ? scope : this, key);
  // The arrow key is consumed, so the focused widget never receives it.
  return true;
}
