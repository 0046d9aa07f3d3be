// Wrapped plain text: its lines laid out at the widget's width, painted in the chosen colour.
#include "app/ui/help/text_block.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "app/ui/foundation/accessibility.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// Lays `text` out at `width`, one line every `step` pixels; returns the lines' count.
template <class Draw>
int layoutLines(const QString& text, const QFont& font, int width, Draw draw) {
  // count runs across all paragraphs and is passed to draw as each line's index, so a paragraph's
  // lines come below every earlier paragraph's lines.
  int count = 0;
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    // Text wraps at word boundaries, but a word wider than the width is broken anywhere rather
    // than overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // Keeps the line width at least 1, even when a zero or negative width is passed.
      line.setLineWidth(qMax(1, width));
      draw(layout, line, count);
      ++count;
    }
    layout.endLayout();
    // An empty paragraph adds a line only when nothing has been counted yet, so an empty text
    // still measures at least one line.
    if (paragraph.isEmpty() && count == 0) ++count;
  }
  return count;
}

}  // namespace

TextBlock::TextBlock(const QString& text, TextRole role, qreal lineHeight, QWidget* parent)
    : QWidget(parent), text_(text), lineHeight_(lineHeight) {
  setFont(textFont(role));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width lets layouts give the block the height its wrapped lines need at the width
  // they give it.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // A screen reader reads the text painted.
  describeKitWidgets();
  setAccessibleName(text_);
}

void TextBlock::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text_);
  // A new text can change the number of lines, so the layout must ask for the size again.
  updateGeometry();
  update();
}

void TextBlock::setColor(TextColor color, QColor fixed) {
  color_ = color;
  fixed_ = fixed;
  update();
}

QColor TextBlock::color() const {
  const ColorTable& t = colorsOf(this);
  switch (color_) {
    case TextColor::normal:
      return t.text;
    case TextColor::muted:
      return t.mutedText;
    case TextColor::error:
      return t.error;
    case TextColor::fixed:
      return fixed_;
  }
  return t.text;
}

void TextBlock::setBold(bool bold) {
  QFont f = font();
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  setFont(f);
}

qreal TextBlock::lineStep() const {
  const QFontMetricsF fm(font());
  // The step is the pixel size times lineHeight, but never less than the font's height. For
  // example, 14 × 1.4 gives 19.6. A font sized in points reports a pixel size of -1, so the font
  // height is used.
  return lineHeight_ > 0 ? std::max(fm.height(), font().pixelSize() * lineHeight_) : fm.height();
}

int TextBlock::heightForWidth(int width) const {
  const int lines = layoutLines(text_, font(), width, [](QTextLayout&, QTextLine&, int) {});
  // Rounds up so a fractional step never cuts off the last line: 3 lines × 19.6 = 58.8, which
  // gives 59.
  return static_cast<int>(std::ceil(lines * lineStep()));
}

QSize TextBlock::sizeHint() const {
  const QFontMetrics fm(font());
  int widest = 0;
  for (const QString& line : text_.split(u'\n')) widest = qMax(widest, fm.horizontalAdvance(line));
  // The preferred width is the widest unwrapped paragraph plus one pixel, capped at 560, so longer
  // text wraps there.
  const int w = qMin(widest + 1, 560);
  return {w, heightForWidth(w)};
}

QSize TextBlock::minimumSizeHint() const { return {40, static_cast<int>(std::ceil(lineStep()))}; }

void TextBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color());
  const qreal step = lineStep();
  // lead splits the step's spare room above and below the font's own height, centring each line in
  // its step.
  const qreal lead = (step - QFontMetricsF(font()).height()) / 2;
  const QString text = text_;
  layoutLines(text, font(), width(), [&](QTextLayout&, QTextLine& line, int index) {
    line.setPosition(QPointF(0, 0));
    line.draw(&p, QPointF(0, index * step + lead));
  });
}

void TextBlock::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A font change, such as the one setBold makes, alters the line metrics, so heights are measured
  // again.
  if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace ui
