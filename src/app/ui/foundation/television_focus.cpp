// Directional focus, the overlay focus trap and the remote-focusable area.
#include "app/ui/foundation/television_focus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

const char* const kDirectionalProperty = "marluneDirectional";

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

// The ring over the child: painted only, never hit by the pointer.
class FocusRing : public QWidget {
 public:
  FocusRing(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kRemoteFocusRingWidth / 2.0;
    p.setPen(QPen(colorsOf(this).primary, kRemoteFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half),
                      qMax<qreal>(0, radius_ - half), qMax<qreal>(0, radius_ - half));
  }

 private:
  int radius_;
};

}  // namespace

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
  // Buttons take their ring from the style sheet, which reads the property when polished.
  if (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget)) {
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
        area->ensureWidgetVisible(widget, 0, 0);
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
    // Distance along the direction, and off it (weighted, so a control straight ahead wins).
    qint64 along = 0;
    qint64 across = 0;
    switch (key) {
      case Qt::Key_Left:
        along = origin.left() - r.right();
        across = qAbs(r.center().y() - origin.center().y());
        break;
      case Qt::Key_Right:
        along = r.left() - origin.right();
        across = qAbs(r.center().y() - origin.center().y());
        break;
      case Qt::Key_Up:
        along = origin.top() - r.bottom();
        across = qAbs(r.center().x() - origin.center().x());
        break;
      case Qt::Key_Down:
        along = r.top() - origin.bottom();
        across = qAbs(r.center().x() - origin.center().x());
        break;
      default:
        return false;
    }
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

// --- TelevisionModalFocus ---

TelevisionModalFocus::TelevisionModalFocus(bool active, QWidget* child, QWidget* parent)
    : QWidget(parent), active_(active), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child_);
  setSizePolicy(child_->sizePolicy());
}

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
  if (candidates.isEmpty()) return true;
  // Tab order inside the trap, wrapping at either end.
  QList<QWidget*> order;
  QWidget* start = candidates.first();
  for (QWidget* w = start;;) {
    if (candidates.contains(w) && !order.contains(w)) order << w;
    w = w->nextInFocusChain();
    if (w == start || order.size() == candidates.size()) break;
  }
  const int at = order.indexOf(QApplication::focusWidget());
  const int n = static_cast<int>(order.size());
  const int to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
  order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TelevisionModalFocus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!active_) return;
  const QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused)) return;
  const auto candidates = focusCandidates(this);
  if (!candidates.isEmpty()) candidates.first()->setFocus(Qt::OtherFocusReason);
}

// --- RemoteFocusable ---

RemoteFocusable::RemoteFocusable(std::function<void()> onTap, QWidget* child, int borderRadius,
                                 QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), child_(child), borderRadius_(borderRadius) {
  followInputKind();
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child_);
  ring_ = new FocusRing(borderRadius_, this);
  ring_->hide();
}

void RemoteFocusable::handleFocusChange(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  ring_->setGeometry(rect());
  ring_->setVisible(focused_);
  if (focused_) ring_->raise();
}

void RemoteFocusable::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  handleFocusChange(isKeyboardFocus(this, event->reason()));
}

void RemoteFocusable::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  handleFocusChange(false);
}

void RemoteFocusable::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void RemoteFocusable::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (tap && onTap_) onTap_();
}

void RemoteFocusable::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
      if (onTap_) onTap_();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void RemoteFocusable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ring_->setGeometry(rect());
}

void enableDragScrolling(QAbstractScrollArea* area) {
  QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
}

}  // namespace ui
