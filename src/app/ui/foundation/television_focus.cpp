// The input kind each window follows, directional focus and focus brought into view.
#include "app/ui/foundation/television_focus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QStyle>
#include <QToolButton>
#include <limits>

#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

const char* const kDirectionalProperty = "marluneDirectional";

}  // namespace

bool canTakeFocus(const QWidget* w) {
  return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
         !w->focusProxy();
}

QList<QWidget*> focusCandidates(QWidget* scope) {
  QList<QWidget*> result;
  for (QWidget* w : scope->findChildren<QWidget*>()) {
    if (canTakeFocus(w) && w->isVisible()) result << w;
  }
  return result;
}

namespace {

// Set on a window while its last input was a pointer.
const char* const kPointerInputProperty = "marlunePointerInput";

bool isActivationKey(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
      return !key->isAutoRepeat() && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    default:
      return false;
  }
}

// A push button that is its dialog's default (or auto-default) answers Enter itself.
bool answersEnterItself(const QAbstractButton* button) {
  const auto* push = qobject_cast<const QPushButton*>(button);
  return push && (push->autoDefault() || push->isDefault());
}

void setKeyboardFocusMark(QWidget* widget, bool on) {
  if (widget->property(kKeyboardFocusProperty).toBool() == on) return;
  widget->setProperty(kKeyboardFocusProperty, on);
  // Buttons and check boxes take their ring from the style sheet, which reads the property when
  // polished.
  if (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget) ||
      qobject_cast<QCheckBox*>(widget)) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
  }
  widget->update();
}

class InputKindWatch : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        setKeyboardFocusMark(widget, type == QEvent::FocusIn && isKeyboardFocus(widget, reason));
        // A control reached by Tab is shown, however far its page is scrolled: Qt brings it
        // into view only when focus moves within the same scroll area.
        if (type == QEvent::FocusIn &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
          revealInScrollAreas(widget);
        }
      }
    }
    if (type == QEvent::KeyPress && isActivationKey(static_cast<QKeyEvent*>(event))) {
      auto* button = qobject_cast<QAbstractButton*>(watched);
      if (button && button == QApplication::focusWidget() && button->isEnabled() &&
          !answersEnterItself(button)) {
        markInput(button, false);
        button->click();
        return true;
      }
    }
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress ||
        type == QEvent::TouchBegin) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) markInput(widget, type != QEvent::KeyPress);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void markInput(QWidget* widget, bool pointer) {
    QWidget* window = widget->window();
    if (window->property(kPointerInputProperty).toBool() != pointer) {
      window->setProperty(kPointerInputProperty, pointer);
    }
  }
};

}  // namespace

void followInputKind() {
  static InputKindWatch* const watch = [] {
    auto* w = new InputKindWatch;
    QCoreApplication::instance()->installEventFilter(w);
    return w;
  }();
  (void)watch;
}

bool isKeyboardFocus(const QWidget* widget, Qt::FocusReason reason) {
  if (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason ||
      reason == Qt::PopupFocusReason) {
    return false;
  }
  return !widget->window()->property(kPointerInputProperty).toBool();
}

bool hasKeyboardFocus(const QWidget* widget) {
  return widget->hasFocus() && widget->property(kKeyboardFocusProperty).toBool();
}

QWidget* firstTabStop(QWidget* scope) {
  int guard = 0;
  for (QWidget* w = scope->nextInFocusChain(); w != scope && guard < 100000;
       w = w->nextInFocusChain(), ++guard) {
    if (scope->isAncestorOf(w) && canTakeFocus(w) && w->isVisible()) return w;
  }
  return nullptr;
}

void revealInScrollAreas(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      if (area->widget() && area->widget()->isAncestorOf(widget)) {
        // The whole control, not only a field's caret (which ensureWidgetVisible would show,
        // leaving the field's edge cut).
        const QRect r(widget->mapTo(area->widget(), QPoint()), widget->size());
        // One more than half: the area shows the margin's last row inside its edge.
        area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1,
                            r.height() / 2 + 1);
      }
    }
  }
}

void setDirectionalNavigation(QWidget* root, bool directional) {
  root->setProperty(kDirectionalProperty, directional);
}

bool isDirectionalNavigation(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kDirectionalProperty);
    if (v.isValid()) return v.toBool();
  }
  return false;
}

bool moveFocusInDirection(QWidget* scope, Qt::Key key) {
  QWidget* from = QApplication::focusWidget();
  const auto candidates = focusCandidates(scope);
  if (candidates.isEmpty()) return false;
  if (!from || !scope->isAncestorOf(from)) {
    candidates.first()->setFocus(Qt::OtherFocusReason);
    return true;
  }
  const QRect origin(from->mapTo(scope->window(), QPoint(0, 0)), from->size());
  QWidget* best = nullptr;
  qint64 bestScore = std::numeric_limits<qint64>::max();
  for (QWidget* w : candidates) {
    if (w == from) continue;
    const QRect r(w->mapTo(scope->window(), QPoint(0, 0)), w->size());
    // Distance along the direction, and off it (weighted, so a control straight ahead wins). A
    // control in line with the one focused (their extents across the direction overlap) counts
    // as straight ahead; one nested in it or around it (a pill on a row) is measured between
    // their centres, so the arrows reach it and come back.
    const bool nested = r.intersects(origin);
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool inLine = vertical ? r.left() < origin.right() && origin.left() < r.right()
                                 : r.top() < origin.bottom() && origin.top() < r.bottom();
    qint64 along = 0;
    switch (key) {
      case Qt::Key_Left:
        along = nested ? origin.center().x() - r.center().x() : origin.left() - r.right();
        break;
      case Qt::Key_Right:
        along = nested ? r.center().x() - origin.center().x() : r.left() - origin.right();
        break;
      case Qt::Key_Up:
        along = nested ? origin.center().y() - r.center().y() : origin.top() - r.bottom();
        break;
      case Qt::Key_Down:
        along = nested ? r.center().y() - origin.center().y() : r.top() - origin.bottom();
        break;
      default:
        return false;
    }
    if (nested && along <= 0) continue;
    const qint64 across = inLine ? 0
                          : vertical ? qAbs(r.center().x() - origin.center().x())
                                     : qAbs(r.center().y() - origin.center().y());
    if (along < 0) continue;
    const qint64 score = along + across * 3;
    if (score < bestScore) {
      bestScore = score;
      best = w;
    }
  }
  if (!best) return false;
  best->setFocus(key == Qt::Key_Left || key == Qt::Key_Up ? Qt::BacktabFocusReason
                                                          : Qt::TabFocusReason);
  revealInScrollAreas(best);
  return true;
}

void enableDragScrolling(QAbstractScrollArea* area) {
  QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
}

}  // namespace ui
