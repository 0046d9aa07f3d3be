// The ring's turn and painting.
#include "app/ui/foundation/spinner.h"

#include <QPainter>
#include <chrono>

#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// One turn; the animation sweeps 0 to 360 degrees over it.
constexpr auto kSpinnerTurn = std::chrono::milliseconds(1000);

}  // namespace

Spinner::Spinner(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke) {
  setFixedSize(diameter, diameter);
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(static_cast<int>(kSpinnerTurn.count()));
  // -1 loops forever; show and hide start and stop it.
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
  // Without setColor, the theme's primary for this widget.
  const QColor c = color_.isValid() ? color_ : colorsOf(this).primary;
  p.setPen(QPen(c, stroke_, Qt::SolidLine, Qt::RoundCap));
  // Keeps the round caps inside: diameter 16, stroke 2 gives a 13 × 13 arc box.
  const qreal inset = stroke_ / 2 + 0.5;
  const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // Sixteenths of a degree; negated so the ring turns clockwise.
  const int start = -qRound(turn_.currentValue().toReal() * 16);
  // From twelve o'clock a 270° sweep leaves a moving quarter gap.
  p.drawArc(r, start + 90 * 16, -270 * 16);
}

void Spinner::showEvent(QShowEvent*) { turn_.start(); }
void Spinner::hideEvent(QHideEvent*) { turn_.stop(); }

}  // namespace ui
