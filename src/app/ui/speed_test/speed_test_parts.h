// Fonts and small helpers shared by the speed test page's files; nothing else uses them.
#pragma once

#include <QFont>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"

namespace ui::speed_test_view {

inline QFont spaced(TextRole role, qreal letterSpacing, int pixelSize = 0) {
  QFont f = textFont(role);
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  return f;
}

// How far a panel's shadow reaches past its card on each side.
inline QMargins reachOf(const Panel* panel) {
  const QRect r = panel->rect();
  const QRect c = panel->cardRect();
  return {c.left() - r.left(), c.top() - r.top(), r.right() - c.right(), r.bottom() - c.bottom()};
}

inline QWidget* bare(QWidget* parent = nullptr) {
  auto* w = new QWidget(parent);
  w->setAttribute(Qt::WA_TranslucentBackground);
  return w;
}

}  // namespace ui::speed_test_view
