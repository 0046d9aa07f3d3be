// Sizes, colours and small helpers shared by the location browser's files; nothing else uses
// them.
#pragma once

#include <QColor>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <functional>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui::server_view {

using namespace std::chrono_literals;

// The outline stays this long after a reveal.
constexpr auto kRevealHighlight = 900ms;
constexpr int kHighlightFadeMs = 220;
constexpr int kExactServersFadeMs = 180;
// Without fillHeight the list shrinks to its content up to this height.
constexpr int kListMaxHeight = 440;
constexpr int kListRadius = 16;

// Selected rows: a tint and outline in the table's locationSelected; presses and keyboard focus
// use it lighter. Hovered rows take its locationHover, chips and the reveal outline its accent.
constexpr qreal kSelectedFillLight = 0.06;
constexpr qreal kSelectedFillDark = 0.13;
constexpr qreal kPressFill = 0.08;
constexpr qreal kFocusFill = 0.05;
constexpr qreal kRevealOutlineOpacity = 0.45;

// Rows, chips and pills take focus from the keyboard only, so a click leaves it where it was
// (in the search field while one types and picks).
constexpr Qt::FocusPolicy kTapFocus = Qt::TabFocus;

constexpr int kFlagRadius = 5;
inline int flagSize(bool compact) { return compact ? 22 : 26; }
inline int tileRadius(bool compact) { return compact ? 12 : 14; }
inline int rowSpacing(bool compact) { return compact ? 4 : 6; }
inline int sectionGap(bool compact) { return compact ? 6 : 10; }
inline int nestedIndent(bool compact) { return compact ? 16 : 24; }
inline int headingHeight(bool compact) { return compact ? 22 : 26; }

inline QFont boldFont(TextRole role) {
  QFont f = textFont(role);
  f.setWeight(QFont::Bold);
  return f;
}

inline QColor mutedOf(const QWidget* w) { return mutedText(w); }
inline QColor primaryOf(const QWidget* w) { return colorsOf(w).primary; }

// The tap's handler runs after the event that caused it has been handled, so whatever it
// rebuilds or closes is not the widget still handling that event.
inline void later(QObject* context, std::function<void()> fn) {
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace ui::server_view
