/*
 * Implements the shared help-screen widgets: theme-aware icon painters, a word-wrapped text block
 * whose line spacing is a multiple of its font size, a round back button, a card column layout,
 * and the pushed page that puts them together. TextBlock measures and paints through the same
 * layoutLines helper, so for one width both count the same lines. PushedPage builds a backdrop
 * with a top bar and a scroll area whose content widget is arranged by CardColumnLayout; callers
 * add cards through column(). Its back button, and Escape, pop the page from the enclosing
 * PageStack only when this page is the one on top.
 */
#include "app/ui/help/help_widgets.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/arranged_layout.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/home/app_backdrop.h"

namespace ui {

// The widget is fixed square at `size`, and the icon is painted over its whole rect.
Glyph::Glyph(const QString& name, int size, QColor color, QWidget* parent)
    : QWidget(parent), name_(name), color_(color) {
  setFixedSize(size, size);
}

// Only a repaint is needed: the size is fixed, so the layout never has to be told.
void Glyph::setIcon(const QString& name) {
  name_ = name;
  update();
}

void Glyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // An invalid colour, the default, means the muted text colour, looked up on every paint so it
  // follows a theme change.
  paintIcon(p, QRectF(rect()), name_, color_.isValid() ? color_ : mutedText(this));
}

// Returns the new parentless column widget and writes its zero-margin layout through `layout`,
// which must point to writable storage.
QWidget* columnBox(QVBoxLayout** layout, int spacing) {
  auto* box = new QWidget;
  *layout = new QVBoxLayout(box);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(spacing);
  return box;
}

QWidget* helpCard(QWidget* child, int inset) {
  return new Panel(child, QMargins(inset, inset, inset, inset), 20);
}

namespace {

// The room between the cards of a pushed page, as drawn.
constexpr int kCardGap = 14;

// Lays `text` out at `width`, one line every `step` pixels; returns the lines' count.
template <class Draw>
int layoutLines(const QString& text, const QFont& font, int width, Draw draw) {
  // Each '\n'-separated paragraph wraps on its own, at word boundaries or anywhere when a word is
  // wider than `width`; `draw` gets every line with a running index across paragraphs, so callers
  // place line n at n times their step.
  int count = 0;
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // A zero or negative width, as before the first resize, is raised to 1 pixel.
      line.setLineWidth(qMax(1, width));
      draw(layout, line, count);
      ++count;
    }
    layout.endLayout();
    // If an empty paragraph comes first and no line has been counted yet, one line is counted
    // anyway, so empty text still measures at least one line.
    if (paragraph.isEmpty() && count == 0) ++count;
  }
  return count;
}

}  // namespace

// --- TextBlock ---

TextBlock::TextBlock(const QString& text, TextRole role, qreal lineHeight, QWidget* parent)
    : QWidget(parent), text_(text), lineHeight_(lineHeight) {
  setFont(textFont(role));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width lets the parent layout ask heightForWidth for the wrapped height at the width
  // it offers.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void TextBlock::setText(const QString& text) {
  text_ = text;
  // New text can change the line count, so the layout must re-query the size as well as repaint.
  updateGeometry();
  update();
}

void TextBlock::setColor(TextColor color, QColor fixed) {
  color_ = color;
  fixed_ = fixed;
  update();
}

// Theme colours are resolved at each call, not stored, so a theme switch shows at the next paint;
// the trailing return covers values outside the enum.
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
  // setFont raises a FontChange, which changeEvent turns into updateGeometry, since bold text can
  // wrap differently.
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  setFont(f);
}

qreal TextBlock::lineStep() const {
  const QFontMetricsF fm(font());
  // The step is the larger of the font's metrics height and pixel size times lineHeight: pixel
  // size 14 and lineHeight 1.35 give 18.9 unless the metrics height is taller. A lineHeight of 0,
  // or a font sized in points (pixelSize is -1), falls back to the metrics height.
  return lineHeight_ > 0 ? std::max(fm.height(), font().pixelSize() * lineHeight_) : fm.height();
}

int TextBlock::heightForWidth(int width) const {
  const int lines = layoutLines(text_, font(), width, [](QTextLayout&, QTextLine&, int) {});
  // Counts lines with a no-op drawer and rounds the total up: 3 lines at a step of 18.9 give 56.7,
  // so 57.
  return static_cast<int>(std::ceil(lines * lineStep()));
}

QSize TextBlock::sizeHint() const {
  const QFontMetrics fm(font());
  int widest = 0;
  for (const QString& line : text_.split(u'\n')) widest = qMax(widest, fm.horizontalAdvance(line));
  // The preferred width is one pixel past the widest unwrapped paragraph, capped at 560, so longer
  // text wraps at 560.
  const int w = qMin(widest + 1, 560);
  return {w, heightForWidth(w)};
}

QSize TextBlock::minimumSizeHint() const { return {40, static_cast<int>(std::ceil(lineStep()))}; }

void TextBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color());
  const qreal step = lineStep();
  // Where the step exceeds the font height, the extra is split above and below each line, centring
  // the glyphs in their slot.
  const qreal lead = (step - QFontMetricsF(font()).height()) / 2;
  const QString text = text_;
  layoutLines(text, font(), width(), [&](QTextLayout&, QTextLine& line, int index) {
    // Each line is placed at the origin and drawn at its own offset, so spacing comes from the
    // step rather than the layout's own line positions.
    line.setPosition(QPointF(0, 0));
    line.draw(&p, QPointF(0, index * step + lead));
  });
}

void TextBlock::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A font change alters the step and the wrapping, so the parent layout must ask for the height
  // again.
  if (event->type() == QEvent::FontChange) updateGeometry();
}

// --- IconTile ---

IconTile::IconTile(const QString& icon, QColor accent, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), accent_(accent) {
  setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The fill is the accent at 0.2 alpha on a dark theme and 0.13 on a light one; the icon uses the
  // full accent.
  p.setBrush(withAlpha(accent_, brightnessOf(this) == Brightness::dark ? 0.2 : 0.13));
  // Radius and inset scale with the size: a 40-pixel tile gets a radius of 12 and an icon 40 −
  // 2×9.6 = 20.8 pixels square.
  const qreal r = width() * 0.3;
  p.drawRoundedRect(QRectF(rect()), r, r);
  const qreal inset = width() * 0.24;
  paintIcon(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), icon_, accent_);
}

// --- RoundBackButton ---

RoundBackButton::RoundBackButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(QStringLiteral("Back"));
  setAccessibleName(QStringLiteral("Back"));
  // Fixed at the 44×44 hint, which the ellipse and icon insets in paintEvent are measured against.
  setFixedSize(sizeHint());
}

void RoundBackButton::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = brightnessOf(this) == Brightness::dark;
  qreal alpha = dark ? 0.22 : 0.12;
  // Hover or press adds 0.06, e.g. 0.22 to 0.28 on a dark theme; enterEvent and leaveEvent repaint
  // to show it.
  if (underMouse() || isDown()) alpha += 0.06;
  // The 2-pixel ring shows only for keyboard focus; a mouse click focuses without it.
  p.setPen(hasFocus() && keyboardFocus_ ? QPen(t.primary, 2) : Qt::NoPen);
  p.setBrush(withAlpha(t.primary, alpha));
  // The one-pixel inset keeps the 2-pixel pen, centred on the edge, inside the widget.
  p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  // An 11-pixel inset leaves a 22-pixel arrow in the 44-pixel button.
  paintIcon(p, QRectF(rect()).adjusted(11, 11, -11, -11), QStringLiteral("arrow_back"),
            dark ? t.tertiary : t.primary);
}

void RoundBackButton::focusInEvent(QFocusEvent* event) {
  // Tab, Backtab and shortcut focus count as keyboard; any other reason, such as a click, clears
  // the flag.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                   event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  QAbstractButton::focusInEvent(event);
}

void RoundBackButton::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}

// --- CardColumnLayout ---

CardColumnLayout::CardColumnLayout(QWidget* parent, QMargins reach, int gap)
    : ArrangedLayout(parent), reach_(reach), gap_(gap) {}

// Takes the widest visible minimum width and sums visible minimum heights with a step between each
// pair; a negative step lowers the sum by the overlap, and qMax keeps it from going below zero.
QSize CardColumnLayout::minimumSize() const {
  int width = 0;
  int height = 0;
  int shown = 0;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    width = qMax(width, item->minimumSize().width());
    height += item->minimumSize().height() + (shown++ ? step() : 0);
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), qMax(0, height) + m.top() + m.bottom());
}

// Width is the widest visible preferred width plus margins; the height is the layout's height for
// that width.
QSize CardColumnLayout::sizeHint() const {
  int width = 0;
  for (QLayoutItem* item : items()) {
    if (!item->isEmpty()) width = qMax(width, item->sizeHint().width());
  }
  const QMargins m = contentsMargins();
  width += m.left() + m.right();
  return {width, heightForWidth(width)};
}

// Walks the visible items top to bottom, each at the full inner width; with apply false it only
// measures. Returns the height used from rect's top, bottom margin included.
int CardColumnLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int y = area.y();
  int shown = 0;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    // With a gap of 14 and a reach of 10 above and below, step() is −6: the next widget starts 6
    // pixels above the previous one's bottom, and the cards inside them sit 14 apart.
    if (shown++) y += step();
    // Height-for-width items get the height for the inner width, others their hint, never less
    // than their minimum.
    const int h = qMax(item->minimumSize().height(), item->hasHeightForWidth()
                                                         ? item->heightForWidth(area.width())
                                                         : item->sizeHint().height());
    if (apply) item->setGeometry(QRect(area.x(), y, area.width(), h));
    y += h;
  }
  return y - rect.y() + contentsMargins().bottom();
}

// --- PushedPage ---

PushedPage::PushedPage(const QString& title, std::optional<QString> subtitle, TextRole titleRole,
                       bool mutedTitle, int maxWidth, const QString& backName, QWidget* parent)
    : QWidget(parent), title_(title) {
  // The outer layout holds only the backdrop, so the backdrop fills the page and everything else
  // is laid out inside it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new AppBackdrop;
  outer->addWidget(backdrop);
  auto* page = new QVBoxLayout(backdrop);
  // No bottom margin, so the scroll area runs to the page's bottom edge.
  page->setContentsMargins(20, 16, 20, 0);
  page->setSpacing(12);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  back_ = new RoundBackButton;
  back_->setObjectName(backName);
  bar->addWidget(back_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new QLabel(title);
  heading->setTextFormat(Qt::PlainText);
  QFont hf = textFont(titleRole);
  if (!mutedTitle) hf.setWeight(QFont::Bold);
  heading->setFont(hf);
  heading->setProperty("muted", mutedTitle);
  texts->addWidget(heading);
  if (subtitle) {
    auto* line = new QLabel(*subtitle);
    line->setTextFormat(Qt::PlainText);
    line->setFont(textFont(TextRole::bodyMedium));
    line->setProperty("muted", true);
    texts->addWidget(line);
  }
  bar->addLayout(texts, 1);
  page->addLayout(bar);

  auto* scroll = new QScrollArea;
  // widgetResizable makes the holder follow the viewport's width, so the column wraps to it
  // instead of scrolling sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No Tab stop of its own, that would show nothing.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* holder = new QWidget;
  auto* rows = new QVBoxLayout(holder);
  rows->setContentsMargins(0, 4, 0, 24);
  auto* centre = new QHBoxLayout;
  auto* content = new QWidget;
  content->setMaximumWidth(maxWidth);
  // Cards added through column() get a panel's shadow reach and kCardGap between them.
  column_ = new CardColumnLayout(content, panelShadowMargins(), kCardGap);
  // The content takes the width up to its limit; the rest is shared on both sides. Without a
  // limit it takes the whole width.
  const bool limited = maxWidth < QWIDGETSIZE_MAX;
  if (limited) centre->addStretch(1);
  centre->addWidget(content, 1000);
  if (limited) centre->addStretch(1);
  rows->addLayout(centre);
  // The trailing stretch keeps a short column at the top instead of spreading it down the page.
  rows->addStretch(1);
  scroll->setWidget(holder);
  page->addWidget(scroll, 1);

  connect(back_, &QAbstractButton::clicked, this, [this] {
    // Only the page on top goes back; the base page never pops.
    PageStack* stack = PageStack::of(this);
    if (!stack || stack->depth() < 2) return;
    const QWidget* top = stack->currentWidget();
    // Walking up from this page, it pops only if it is the stack's current widget or lies inside
    // it, so a page lower in the stack does nothing.
    for (const QWidget* w = this; w; w = w->parentWidget()) {
      if (w == top) {
        stack->pop();
        return;
      }
    }
  });
}

void PushedPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // click() emits clicked, so Escape runs the same pop check as the button; other keys go on to
    // QWidget.
    back_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
