// Measures and type the dashboard's parts share; nothing outside the dashboard uses them.
#pragma once

#include <QFont>
#include <QWidget>

#include "app/ui/foundation/theme.h"

namespace ui::dashboard {

constexpr int kCompactFace = 148;
constexpr int kCardRadius = 20;
constexpr int kStatCardHeight = 104;
constexpr int kTightStatCardHeight = 76;

inline bool isDark(const QWidget* w) { return brightnessOf(w) == Brightness::dark; }

inline QFont boldFont(TextRole role) {
  QFont f = textFont(role);
  f.setWeight(QFont::Bold);
  return f;
}

}  // namespace ui::dashboard
