// Rounds of Tab over a window's controls, shared by the keyboard tests of several screens.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <set>
#include <vector>

namespace tab_rounds {

// A control the user can reach with Tab now.
inline bool tabStop(const QWidget* w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

inline std::set<QWidget*> tabStopsIn(const QWidget* scope) {
  std::set<QWidget*> stops;
  for (QWidget* w : scope->findChildren<QWidget*>()) {
    if (tabStop(w)) stops.insert(w);
  }
  return stops;
}

inline QString nameOf(const QWidget* w) {
  if (!w) return QStringLiteral("<none>");
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                   : w->objectName();
}

// Presses `key` on the focused control until focus comes back where it started (or gets lost);
// the controls it passed, in order, the first one included.
inline std::vector<QWidget*> round(Qt::Key key = Qt::Key_Tab, int limit = 400) {
  const Qt::KeyboardModifiers modifiers =
      key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
  QWidget* start = QApplication::focusWidget();
  std::vector<QWidget*> passed{start};
  for (int i = 0; i < limit; ++i) {
    QWidget* from = QApplication::focusWidget();
    if (!from) break;
    QTest::keyClick(from, key, modifiers);
    QWidget* now = QApplication::focusWidget();
    if (!now || now == start) break;
    passed.push_back(now);
  }
  return passed;
}

// The names of `stops` a round did not pass, joined.
inline std::string missed(const std::set<QWidget*>& stops, const std::vector<QWidget*>& passed) {
  const std::set<QWidget*> seen(passed.begin(), passed.end());
  QStringList out;
  for (QWidget* w : stops) {
    if (!seen.count(w)) out << nameOf(w);
  }
  out.sort();
  return out.join(u' ').toStdString();
}

}  // namespace tab_rounds
