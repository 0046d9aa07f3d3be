// The painting and label helpers every screen uses, written once: colours with alpha, plain
// labels, painted soft shadows, the focus ring, and pausing animations while hidden. The small
// widgets Qt lacks each have their own file beside this one.
#pragma once

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QWidget>

class QAbstractAnimation;
class QLabel;

namespace ui {

enum class TextRole;

// `color` with its alpha set to `alpha` (0 to 1).
QColor withAlpha(QColor color, qreal alpha);
// The theme's text colour, not the palette's: a style sheet on an ancestor replaces the
// palettes it hands down.
QColor textColorOf(const QWidget* w, const QColor& own);

// How a plain label departs from its role's font: wrapped to its width, bold, or muted (the
// muted colour comes from the theme's style sheet, so it follows a theme change).
struct LabelLook {
  bool wrap = false;
  bool bold = false;
  bool muted = false;
};
// A label that shows `text` as plain text, never as rich text (outside text cannot mark it up),
// in the font of `role`.
QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent = nullptr,
                   LabelLook look = {});

// A soft drop shadow under a rounded rectangle, painted in rings of falling opacity.
struct Shadow {
  QColor color;
  qreal blur = 16;
  QPointF offset{0, 6};
};
void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow);
// The same shadow filled ring by ring over its whole shape: what paintShadow draws under a
// rotation or a scale, and the pixels it gives under any other transform.
void paintShadowRings(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow);
// How far a shadow reaches past its rectangle on each side.
QMargins shadowMargins(const Shadow& shadow);
// The same shadow as a picture of `size` (the rectangle plus the shadow's margins), kept in the
// pixmap cache per size, radius, shadow and pixel ratio: an animated widget paints it again
// without redrawing its rings.
QPixmap shadowPixmap(QSizeF rect, qreal radius, const Shadow& shadow, qreal dpr);

// Ends `animation` at once when `owner` is hidden or its window minimised, so nothing ticks
// while nobody sees it (one that repeats is the owner's to pause).
void finishWhenHidden(QWidget* owner, QAbstractAnimation* animation);
// True for the events by which a theme reaches a widget: its style sheet, palette or parent
// changed.
bool isThemeChange(const QEvent* event);

// The keyboard focus ring, drawn the same on every painted control: a line of kFocusRingWidth
// just inside `rect`, in the table's focus colour (`onFilled` for controls filled with the
// primary colour).
void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius,
                    bool onFilled = false);

}  // namespace ui
