// The small widgets Qt Widgets lacks, written once: the animated switch, one-line and clamped
// labels, a flow layout, the progress ring and painted soft shadows.
#pragma once

#include <QAbstractButton>
#include <QLayout>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

#include "app/ui/foundation/arranged_layout.h"

class QLabel;

namespace ui {

enum class TextRole;

// `color` with its alpha set to `alpha` (0 to 1).
QColor withAlpha(QColor color, qreal alpha);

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

// A button that stands for one choice among several (a chip, a tab, a row of a list of
// options). Its checked state is the selection, so assistive technology reads which one is
// chosen; a click does not flip it, the owner sets it from its inputs.
class ChoiceButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ChoiceButton(QWidget* parent = nullptr);
  void setSelected(bool selected) { setChecked(selected); }
  bool selected() const { return isChecked(); }

 protected:
  void nextCheckState() override {}
};

// An on/off switch whose thumb slides when it flips. It is a checkable button, so Space flips
// it and `toggled(bool)` reports the new value.
class AnimatedSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AnimatedSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Sets the value without animating and without signals (for values coming from outside).
  void setValue(bool on);
  // Draws the switch this much smaller or larger (compact rows use 0.82).
  void setScale(qreal scale);
  qreal scale() const { return scale_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  void animateTo(bool on);
  QVariantAnimation slide_;
  qreal position_ = 0;  // 0 off, 1 on
  qreal scale_ = 1;
};

// One line of plain text cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  // Draws in the theme's muted text colour at paint time, so it follows a theme switch.
  void setMuted(bool muted);
  void setAlignment(Qt::Alignment alignment);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as drawn at the current width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  QColor color_;
  bool muted_ = false;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// Wrapped plain text held to at most `maxLines`, the last line cut with an ellipsis.
class ClampedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ClampedLabel(const QString& text = {}, int maxLines = 2, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setMaxLines(int lines);
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  // Draws in the theme's muted text colour at paint time, so it follows a theme switch.
  void setMuted(bool muted);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines as drawn at `width`.
  QStringList linesFor(int width) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  int maxLines_;
  QColor color_;
  bool muted_ = false;
};

// Places items left to right and wraps them onto new rows.
class FlowLayout : public ArrangedLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);

  Qt::Orientations expandingDirections() const override { return {}; }
  QSize minimumSize() const override;
  QSize sizeHint() const override;

 protected:
  int arrange(const QRect& rect, bool apply) const override;

 private:
  int hSpacing_;
  int vSpacing_;
};

// An indeterminate progress ring; it turns only while shown.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(int diameter = 16, qreal stroke = 2, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int diameter_;
  qreal stroke_;
  QColor color_;
  QVariantAnimation turn_;
};

}  // namespace ui
