// The label elides at paint time, so it follows its width and the theme.
#include "app/ui/foundation/elided_label.h"

#include <QEvent>
#include <QPainter>

#include "app/ui/foundation/accessibility.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // A screen reader reads the text painted.
  describeKitWidgets();
  setAccessibleName(text_);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

void ElidedLabel::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void ElidedLabel::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  update();
}

QSize ElidedLabel::sizeHint() const {
  // Rounded up: a width rounded down would cut the text it was measured for.
  const QFontMetricsF fm(font());
  return {qCeil(fm.horizontalAdvance(text_)) + 1, qCeil(fm.height())};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(QStringLiteral("…")) * 2, fm.height()};
}

QString ElidedLabel::shownText() const {
  return QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(muted_ ? colorsOf(this).mutedText : textColorOf(this, color_));
  p.drawText(rect(), int(alignment_) | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace ui
