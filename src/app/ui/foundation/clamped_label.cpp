// The label lays its text out in lines for a width and cuts the last one.
#include "app/ui/foundation/clamped_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include "app/ui/foundation/accessibility.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(qMax(1, maxLines)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width lets a layout ask how tall the wrapped text is at a given width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // A screen reader reads the text painted.
  describeKitWidgets();
  setAccessibleName(text_);
}

void ClampedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

void ClampedLabel::setMaxLines(int lines) {
  // It compares the clamped value, so setMaxLines(0) on a one-line label changes nothing.
  if (qMax(1, lines) == maxLines_) return;
  maxLines_ = qMax(1, lines);
  updateGeometry();
  update();
}

void ClampedLabel::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QStringList ClampedLabel::linesFor(int width) const {
  QStringList lines;
  // Empty text or no width gives no lines. heightForWidth still reserves one line.
  if (text_.isEmpty() || width <= 0) return lines;
  const QFontMetrics fm(font());
  QTextLayout layout(text_, font());
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With maxLines 2, the first line breaks normally and the second line takes all the rest.
    if (lines.size() + 1 == maxLines_) {
      // The last allowed line takes the whole remainder, cut to fit.
      const QString rest = text_.mid(line.textStart()).simplified();
      lines << fm.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    // Trimming drops the spaces left at a wrap point.
    lines << text_.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

int ClampedLabel::heightForWidth(int width) const {
  const QFontMetrics fm(font());
  // At least one line is reserved, so an empty label keeps its height. Three lines at 18 px
  // spacing need 54 px.
  return qMax(1, int(linesFor(width).size())) * fm.lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
  const QFontMetrics fm(font());
  // The natural width is capped at 320 px, so long text asks to wrap rather than for one wide
  // line.
  const int w = qMin(fm.horizontalAdvance(text_), 320);
  return {w, heightForWidth(w)};
}

QSize ClampedLabel::minimumSizeHint() const {
  // Its minimum is two ellipses wide and one line tall.
  return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 2,
          QFontMetrics(font()).height()};
}

void ClampedLabel::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  update();
}

void ClampedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The muted state overrides any colour set with setColor.
  p.setPen(muted_ ? colorsOf(this).mutedText : textColorOf(this, color_));
  const QFontMetrics fm(font());
  int y = 0;
  for (const QString& line : linesFor(width())) {
    // Each line gets its own row, one line spacing tall, so the painted lines match the height
    // heightForWidth reported.
    p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fm.lineSpacing();
  }
}

void ClampedLabel::changeEvent(QEvent* event) {
  // A new font changes the line breaks, so the layout has to ask for a new height.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace ui
