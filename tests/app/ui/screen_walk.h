// The checks a keyboard or remote user and a screen reader make of a screen, written once: every
// control reached in a round of Tab (or of the arrows on a television) is shown and in view, draws
// a ring while focused, has an accessible name and role, comes in reading order, answers Enter
// and Space as a click, and a selection control exposes its checked state.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/remote_focusable.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/television_modal_focus.h"
#include "tab_rounds.h"

namespace screen_walk {

using tab_rounds::nameOf;

// How far two controls may stand out of line and still count as one row or one column.
constexpr int kOrderTolerance = 8;

inline bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QComboBox*>(w);
}

// Where `w` stands in its window with every scroll area scrolled to its start, so the order of
// two controls does not depend on how far a page happens to be scrolled.
inline QRect laidOutRect(const QWidget* w) {
  QPoint at;
  for (const QWidget* c = w; c && !c->isWindow(); c = c->parentWidget()) {
    const QWidget* parent = c->parentWidget();
    const auto* area = parent ? qobject_cast<const QScrollArea*>(parent->parentWidget()) : nullptr;
    const bool scrolledContent = area && area->viewport() == parent && area->widget() == c;
    if (!scrolledContent) at += c->pos();
  }
  return {at, w->size()};
}

// Where `w` stands in each scroll area around it, for a finding.
inline std::string placeInAreas(const QWidget* w) {
  std::string out;
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    const auto* area = qobject_cast<const QScrollArea*>(p);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
    const QPoint at = w->mapTo(area->viewport(), QPoint());
    out += " y " + std::to_string(at.y()) + ".." + std::to_string(at.y() + w->height()) +
           " in " + std::to_string(area->viewport()->height());
  }
  return out;
}

// True when the whole control (or as much of it as fits) shows in every scroll area around it
// and in the window.
inline bool inView(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    const auto* area = qobject_cast<const QScrollArea*>(p);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
    const QRect shown(w->mapTo(area->viewport(), QPoint()), w->size());
    const QRect port = area->viewport()->rect();
    const QRect seen = shown.intersected(port);
    const bool fits = shown.width() <= port.width() && shown.height() <= port.height();
    if (fits ? seen != shown : seen.isEmpty()) return false;
  }
  const QRect inWindow(w->mapTo(w->window(), QPoint()), w->size());
  return w->window()->rect().intersects(inWindow);
}

// What the window shows around `w`, a few pixels wider so a ring drawn around it counts.
inline QImage around(QWidget* w) {
  QWidget* window = w->window();
  const QRect r = QRect(w->mapTo(window, QPoint()), w->size()).adjusted(-4, -4, 4, 4);
  return window->grab(r.intersected(window->rect())).toImage();
}

// The roles that say nothing about what a control does.
inline bool meaningfulRole(QAccessible::Role role) {
  return role != QAccessible::NoRole && role != QAccessible::Client &&
         role != QAccessible::Grouping && role != QAccessible::Pane &&
         role != QAccessible::Window && role != QAccessible::Whitespace;
}

// The selection controls: their checked state is what they show as chosen.
inline bool isSelectionControl(const QWidget* w) {
  return qobject_cast<const ui::ChoiceButton*>(w) || qobject_cast<const QCheckBox*>(w) ||
         w->inherits("ui::ServerTile") || w->inherits("ui::server_view::AutoLocationTile") ||
         w->inherits("ui::AnimatedSwitch");
}

// Presses `key` on a button with what a click would start held back (its signals are blocked
// from the press on, and a flipped check is put back), so the screen stays as it is: true when
// the key started the button's click.
inline bool keyStartsClick(QAbstractButton* button, Qt::Key key) {
  bool started = false;
  const bool checked = button->isChecked();
  const auto hold = QObject::connect(button, &QAbstractButton::pressed, button, [&] {
    started = true;
    button->blockSignals(true);
  });
  QTest::keyPress(button, key);
  QTest::keyRelease(button, key);
  QObject::disconnect(hold);
  button->setDown(false);
  if (button->isChecked() != checked) button->setChecked(checked);
  button->blockSignals(false);
  return started;
}

struct Stop {
  QWidget* widget;
  QRect laidOut;
};

// The faults found on one screen, one line each, in the order met.
class Findings {
 public:
  explicit Findings(std::string screen) : screen_(std::move(screen)) {}
  void add(const QWidget* w, const std::string& fault) {
    lines_.push_back(nameOf(w).toStdString() + ": " + fault);
  }
  std::string text() const {
    std::string out;
    for (const auto& l : lines_) out += "\n  " + screen_ + " / " + l;
    return out;
  }
  bool empty() const { return lines_.empty(); }

 private:
  std::string screen_;
  std::vector<std::string> lines_;
};

// The checks of one stop while it has keyboard focus.
inline void checkFocusedStop(QWidget* w, Findings& out) {
  if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) out.add(w, "not shown");
  if (!inView(w)) out.add(w, "out of view:" + placeInAreas(w));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) out.add(w, "no accessible name");
  // An object name is for tests; a screen reader reading it out names nothing to the user.
  else if (!w->objectName().isEmpty() && a->text(QAccessible::Name).trimmed() == w->objectName())
    out.add(w, "accessible name is its object name");
  if (!a || !meaningfulRole(a->role())) out.add(w, "no accessible role");
  if (isSelectionControl(w)) {
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    if (!a || !a->state().checkable) out.add(w, "selection not checkable");
    else if (button && bool(a->state().checked) != button->isChecked())
      out.add(w, "checked state not exposed");
  }
  // The ring: what shows with keyboard focus differs from what shows without it.
  const QImage focused = around(w);
  w->clearFocus();
  QApplication::processEvents();
  const QImage unfocused = around(w);
  w->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  if (focused == unfocused) out.add(w, "no focus ring");
}

// Enter, Return, Select and Space do what a click does.
inline void checkActivation(QWidget* w, Findings& out) {
  if (isField(w)) return;
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select, Qt::Key_Space}) {
      if (!keyStartsClick(button, key)) {
        out.add(w, "key " + QKeySequence(key).toString().toStdString() + " does not click");
      }
    }
    return;
  }
  // Cards and links answer the keys in their own key handling.
  if (qobject_cast<ui::RemoteFocusable*>(w) || w->inherits("ui::LinkText")) return;
  out.add(w, "a stop no key activates");
}

// Reading order: top to bottom, then left to right; a control may go back up only into a column
// to the right of the one before it.
inline void checkOrder(const std::vector<Stop>& visited, Findings& out) {
  for (size_t i = 1; i < visited.size(); ++i) {
    const QRect a = visited[i - 1].laidOut;
    const QRect b = visited[i].laidOut;
    const bool newColumn = b.left() >= a.right() - kOrderTolerance;
    const bool sameRow = std::abs(b.top() - a.top()) <= kOrderTolerance ||
                         (b.top() < a.bottom() && a.top() < b.bottom());
    const bool up = b.top() < a.top() - kOrderTolerance && !sameRow;
    const bool back = sameRow && b.right() <= a.left() + kOrderTolerance;
    if ((up && !newColumn) || back) {
      out.add(visited[i].widget, "out of reading order after " +
                                     nameOf(visited[i - 1].widget).toStdString());
    }
  }
}

// The stops under `scope` now, with where each is laid out.
inline std::map<QWidget*, QRect> stopsIn(QWidget* scope) {
  std::map<QWidget*, QRect> out;
  for (QWidget* w : tab_rounds::tabStopsIn(scope)) out[w] = laidOutRect(w);
  return out;
}

// One round of Tab from `start`, checking each stop under `scope`; every stop of `scope` must be
// passed. Returns the faults.
inline std::string tabWalk(QWidget* scope, QWidget* start, const std::string& screen) {
  Findings out(screen);
  const std::map<QWidget*, QRect> stops = stopsIn(scope);
  if (stops.empty()) return "\n  " + screen + ": no stops";
  // Scrolled to the end first, as a user who read down the page: Tab must bring each control
  // into view however far the page stands.
  for (QScrollArea* area : scope->window()->findChildren<QScrollArea*>()) {
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  }
  // Entered from outside, as Tab from the control before it does.
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  start->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  std::vector<Stop> visited;
  std::set<QWidget*> seen;
  QWidget* first = QApplication::focusWidget();
  for (int i = 0; i < 400; ++i) {
    QWidget* now = QApplication::focusWidget();
    if (!now) {
      out.add(nullptr, "focus lost");
      break;
    }
    if (i > 0 && now == first) break;
    if (stops.count(now) && !seen.count(now)) {
      seen.insert(now);
      visited.push_back({now, stops.at(now)});
      checkFocusedStop(now, out);
      checkActivation(now, out);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
  }
  for (const auto& [w, r] : stops) {
    if (!seen.count(w)) out.add(w, "not reached by Tab");
  }
  checkOrder(visited, out);
  // Shift+Tab goes the same round the other way, from the top of the page, showing each stop.
  for (QScrollArea* area : scope->window()->findChildren<QScrollArea*>()) {
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
  }
  start->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  std::set<QWidget*> back;
  for (int i = 0; i < 400; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QApplication::processEvents();
    QWidget* now = QApplication::focusWidget();
    if (!now) {
      out.add(nullptr, "focus lost by Shift+Tab");
      break;
    }
    if (now == first) break;
    if (stops.count(now) && back.insert(now).second && !inView(now)) {
      out.add(now, "out of view after Shift+Tab:" + placeInAreas(now));
    }
  }
  for (const auto& [w, r] : stops) {
    if (!back.count(w) && w != first) out.add(w, "not reached by Shift+Tab");
  }
  return out.text();
}

// On a television: every stop under `scope` is reached from `start` by the arrows (as the
// television shell moves focus), and passes the checks of a focused stop.
inline std::string arrowWalk(QWidget* scope, QWidget* start, const std::string& screen) {
  Findings out(screen);
  const std::map<QWidget*, QRect> stops = stopsIn(scope);
  if (stops.empty()) return "\n  " + screen + ": no stops";
  std::vector<QPointer<QWidget>> todo{start};
  std::set<QWidget*> seen{start};
  std::map<QWidget*, std::set<QWidget*>> cameFrom;  // stop -> the stops an arrow moved from
  while (!todo.empty()) {
    QWidget* from = todo.back();
    todo.pop_back();
    if (!from) {
      out.add(nullptr, "a control went while the arrows moved");
      continue;
    }
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
      from->setFocus(Qt::TabFocusReason);
      QWidget* within = ui::TelevisionModalFocus::of(from);
      ui::moveFocusInDirection(within ? within : scope->window(), key);
      QApplication::processEvents();
      QWidget* now = QApplication::focusWidget();
      if (now && stops.count(now)) cameFrom[now].insert(from);
      if (now && stops.count(now) && seen.insert(now).second) {
        checkFocusedStop(now, out);
        checkActivation(now, out);
        todo.push_back(now);
      }
    }
  }
  // And back: from every stop reached the arrows lead back to where the walk began.
  std::set<QWidget*> leadBack{start};
  std::vector<QWidget*> from{start};
  while (!from.empty()) {
    QWidget* to = from.back();
    from.pop_back();
    for (QWidget* w : cameFrom[to]) {
      if (leadBack.insert(w).second) from.push_back(w);
    }
  }
  for (QWidget* w : seen) {
    if (!leadBack.count(w)) out.add(w, "the arrows do not lead back from it");
  }
  if (stops.count(start)) {
    start->setFocus(Qt::TabFocusReason);
    checkFocusedStop(start, out);
  }
  for (const auto& [w, r] : stops) {
    if (!seen.count(w)) out.add(w, "not reached by the arrows");
  }
  return out.text();
}

}  // namespace screen_walk
