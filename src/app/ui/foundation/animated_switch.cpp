// The switch's slide, its value from outside and its painting.
#include "app/ui/foundation/animated_switch.h"

#include <QPainter>
#include <chrono>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// This is how long the thumb slides after a user flip. setValue never animates.
constexpr auto kSwitchSlide = std::chrono::milliseconds(150);

}  // namespace

AnimatedSwitch::AnimatedSwitch(QWidget* parent) : QAbstractButton(parent) {
  followInputKind();
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  slide_.setDuration(static_cast<int>(kSwitchSlide.count()));
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  // Each animation step stores the thumb's travel, from 0 (off) to 1 (on), and repaints.
  // paintEvent derives the track colour, thumb size and thumb place from that value.
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toReal();
    update();
  });
  finishWhenHidden(this, &slide_);
}

// This is the 52 × 32 design size times the scale. At 0.82 it rounds to 43 × 26.
QSize AnimatedSwitch::sizeHint() const { return {qRound(52 * scale_), qRound(32 * scale_)}; }

void AnimatedSwitch::setScale(qreal scale) {
  if (qFuzzyCompare(scale, scale_)) return;
  scale_ = scale;
  updateGeometry();
  update();
}

void AnimatedSwitch::setValue(bool on) {
  // It returns early only when nothing would change: no slide is running, the check state matches,
  // and the thumb already rests on that side.
  if (slide_.state() == QAbstractAnimation::Stopped && isChecked() == on &&
      position_ == (on ? 1 : 0)) {
    return;
  }
  // Blocking signals keeps setChecked from emitting toggled, so an outside value is not reported
  // back as a user flip.
  const QSignalBlocker block(this);
  slide_.stop();
  setChecked(on);
  position_ = on ? 1 : 0;
  update();
}

void AnimatedSwitch::checkStateSet() {
  // A running slide keeps driving position_. Otherwise the thumb is put at rest on the side of the
  // new checked state.
  if (slide_.state() != QAbstractAnimation::Running) position_ = isChecked() ? 1 : 0;
  update();
}

void AnimatedSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  // The slide starts from wherever the thumb is, so a click during a slide reverses it without a
  // jump.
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
    // This is a per-channel linear blend. At f = 0.5 each channel lies halfway between a and b,
    // and alpha is left at opaque.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f,
                            a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f);
  };
  QColor fill = mix(trackOff, trackOn, position_);
  // A disabled switch shows its track at 40 % opacity.
  if (!enabled) fill.setAlphaF(0.4);
  p.setBrush(fill);
  QColor outline = t.outline;
  // The outline is full when off and gone when on, with at most 0.4 opacity while disabled.
  outline.setAlphaF((1 - position_) * (enabled ? 1 : 0.4));
  p.setPen(QPen(outline, 2));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The thumb grows from 16 to 24 as it moves to the on side.
  const qreal d = 16 + 8 * position_;
  // The centre travels from half a track height in from the left to the same distance from the
  // right. With the 50 × 30 inset track that is x = −10 to x = 10.
  const qreal cx = track.left() + track.height() / 2 + (track.width() - track.height()) * position_;
  // The thumb colour blends from the outline colour to onPrimary along with the travel.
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

}  // namespace ui
