// The kit widgets.
#include "app/ui/foundation/kit.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QTextLayout>

#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent, LabelLook look) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(look.bold ? textFont(role, QFont::Bold) : textFont(role));
  if (look.wrap) label->setWordWrap(true);
  if (look.muted) label->setProperty("muted", true);
  return label;
}

namespace {

constexpr auto kSwitchSlide = std::chrono::milliseconds(150);
constexpr auto kSpinnerTurn = std::chrono::milliseconds(1000);

// The theme's text colour, not the palette's: a style sheet on an ancestor replaces the
// palettes it hands down.
QColor textColorOf(const QWidget* w, const QColor& own) {
  return own.isValid() ? own : colorsOf(w).text;
}

}  // namespace

QMargins shadowMargins(const Shadow& shadow) {
  const int b = qCeil(shadow.blur);
  return QMargins(qMax(0, b - qFloor(shadow.offset.x())), qMax(0, b - qFloor(shadow.offset.y())),
                  b + qCeil(qMax<qreal>(0, shadow.offset.x())),
                  b + qCeil(qMax<qreal>(0, shadow.offset.y())));
}

void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow) {
  if (shadow.color.alpha() == 0 || shadow.blur <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Rings from the outer edge inwards; their overlap builds a falling-off edge.
  const int steps = qMax(4, qRound(shadow.blur / 2));
  QColor c = shadow.color;
  const qreal alpha = shadow.color.alphaF() / steps * 2;
  for (int i = 0; i < steps; ++i) {
    const qreal spread = shadow.blur * (1.0 - qreal(i) / steps) - shadow.blur / 2;
    c.setAlphaF(qMin<qreal>(1, alpha * (qreal(i + 1) / steps)));
    painter.setBrush(c);
    const QRectF r = rect.translated(shadow.offset).adjusted(-spread, -spread, spread, spread);
    painter.drawRoundedRect(r, qMax<qreal>(0, radius + spread), qMax<qreal>(0, radius + spread));
  }
  painter.restore();
}

QPixmap shadowPixmap(QSizeF rect, qreal radius, const Shadow& shadow, qreal dpr) {
  const QMargins m = shadowMargins(shadow);
  const QSizeF size = rect + QSizeF(m.left() + m.right(), m.top() + m.bottom());
  const QString key = QStringLiteral("shadow:%1x%2:%3:%4:%5:%6,%7:%8")
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(radius)
                          .arg(shadow.color.rgba())
                          .arg(shadow.blur)
                          .arg(shadow.offset.x())
                          .arg(shadow.offset.y())
                          .arg(dpr);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = QPixmap((size * dpr).toSize());
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  paintShadow(p, QRectF(QPointF(m.left(), m.top()), rect), radius, shadow);
  p.end();
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

namespace {

class FinishWhenHidden : public QObject {
 public:
  FinishWhenHidden(QWidget* owner, QAbstractAnimation* animation)
      : QObject(owner), animation_(animation) {
    owner->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && animation_ &&
        animation_->state() != QAbstractAnimation::Stopped && animation_->loopCount() > 0) {
      const bool forward = animation_->direction() == QAbstractAnimation::Forward;
      animation_->setCurrentTime(forward ? animation_->totalDuration() : 0);
      animation_->stop();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QAbstractAnimation> animation_;
};

}  // namespace

void finishWhenHidden(QWidget* owner, QAbstractAnimation* animation) {
  new FinishWhenHidden(owner, animation);
}

bool isThemeChange(const QEvent* event) {
  // A new parent may bring another theme.
  return event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ParentChange;
}

void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius,
                    bool onFilled) {
  const ColorTable& t = colorsOf(widget);
  const qreal half = kFocusRingWidth / 2.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(onFilled ? t.focusRingOnFilled : t.focusRing, kFocusRingWidth));
  const qreal r = qMax<qreal>(0, radius - half);
  painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
  painter.restore();
}

// --- ChoiceButton ---

ChoiceButton::ChoiceButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  followInputKind();
}

// --- AnimatedSwitch ---

AnimatedSwitch::AnimatedSwitch(QWidget* parent) : QAbstractButton(parent) {
  followInputKind();
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  slide_.setDuration(static_cast<int>(kSwitchSlide.count()));
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toReal();
    update();
  });
  finishWhenHidden(this, &slide_);
}

QSize AnimatedSwitch::sizeHint() const { return {qRound(52 * scale_), qRound(32 * scale_)}; }

void AnimatedSwitch::setScale(qreal scale) {
  if (qFuzzyCompare(scale, scale_)) return;
  scale_ = scale;
  updateGeometry();
  update();
}

void AnimatedSwitch::setValue(bool on) {
  if (slide_.state() == QAbstractAnimation::Stopped && isChecked() == on &&
      position_ == (on ? 1 : 0)) {
    return;
  }
  const QSignalBlocker block(this);
  slide_.stop();
  setChecked(on);
  position_ = on ? 1 : 0;
  update();
}

void AnimatedSwitch::checkStateSet() {
  if (slide_.state() != QAbstractAnimation::Running) position_ = isChecked() ? 1 : 0;
  update();
}

void AnimatedSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  animateTo(isChecked());
}

void AnimatedSwitch::animateTo(bool on) {
  slide_.stop();
  slide_.setStartValue(position_);
  slide_.setEndValue(on ? 1.0 : 0.0);
  slide_.start();
}

void AnimatedSwitch::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn at 52 × 32 around the centre, then scaled.
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale_, scale_);
  const QRectF track = QRectF(-26, -16, 52, 32).adjusted(1, 1, -1, -1);
  const bool enabled = isEnabled();
  QColor trackOn = t.primary;
  QColor trackOff = t.surfaceContainerHighest;
  // The track colour blends as the thumb travels.
  auto mix = [](const QColor& a, const QColor& b, qreal f) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f,
                            a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f);
  };
  QColor fill = mix(trackOff, trackOn, position_);
  if (!enabled) fill.setAlphaF(0.4);
  p.setBrush(fill);
  QColor outline = t.outline;
  outline.setAlphaF((1 - position_) * (enabled ? 1 : 0.4));
  p.setPen(QPen(outline, 2));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The thumb grows from 16 to 24 as it moves to the on side.
  const qreal d = 16 + 8 * position_;
  const qreal cx = track.left() + track.height() / 2 + (track.width() - track.height()) * position_;
  QColor thumb = mix(t.outline, t.onPrimary, position_);
  if (!enabled) thumb.setAlphaF(0.6);
  p.setPen(Qt::NoPen);
  p.setBrush(thumb);
  p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
  if (hasKeyboardFocus(this)) {
    // On the primary-coloured track the ring takes the colour that shows on it.
    const QRectF ring = track.adjusted(-1, -1, 1, 1);
    paintFocusRing(p, this, ring, ring.height() / 2, position_ > 0.5);
  }
}

// --- ElidedLabel ---

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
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

// --- ClampedLabel ---

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(qMax(1, maxLines)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ClampedLabel::setMaxLines(int lines) {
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
  if (text_.isEmpty() || width <= 0) return lines;
  const QFontMetrics fm(font());
  QTextLayout layout(text_, font());
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() + 1 == maxLines_) {
      // The last allowed line takes the whole remainder, cut to fit.
      const QString rest = text_.mid(line.textStart()).simplified();
      lines << fm.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << text_.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

int ClampedLabel::heightForWidth(int width) const {
  const QFontMetrics fm(font());
  return qMax(1, int(linesFor(width).size())) * fm.lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
  const QFontMetrics fm(font());
  const int w = qMin(fm.horizontalAdvance(text_), 320);
  return {w, heightForWidth(w)};
}

QSize ClampedLabel::minimumSizeHint() const {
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
  p.setPen(muted_ ? colorsOf(this).mutedText : textColorOf(this, color_));
  const QFontMetrics fm(font());
  int y = 0;
  for (const QString& line : linesFor(width())) {
    p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fm.lineSpacing();
  }
}

void ClampedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

// --- FlowLayout ---

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : ArrangedLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  int w = 0;
  int h = 0;
  for (QLayoutItem* item : items()) {
    w += item->sizeHint().width() + (w ? hSpacing_ : 0);
    h = qMax(h, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(w, h) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + vSpacing_;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + hSpacing_;
    rowHeight = qMax(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}

// --- Spinner ---

Spinner::Spinner(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke) {
  setFixedSize(diameter, diameter);
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(static_cast<int>(kSpinnerTurn.count()));
  turn_.setLoopCount(-1);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = color_.isValid() ? color_ : colorsOf(this).primary;
  p.setPen(QPen(c, stroke_, Qt::SolidLine, Qt::RoundCap));
  const qreal inset = stroke_ / 2 + 0.5;
  const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const int start = -qRound(turn_.currentValue().toReal() * 16);
  p.drawArc(r, start + 90 * 16, -270 * 16);
}

void Spinner::showEvent(QShowEvent*) { turn_.start(); }
void Spinner::hideEvent(QHideEvent*) { turn_.stop(); }

}  // namespace ui
