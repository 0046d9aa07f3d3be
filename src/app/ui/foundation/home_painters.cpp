// The speed test's dial.
#include "app/ui/foundation/home_painters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The needle's length and how far above the centre its middle sits, as shares of the side.
constexpr qreal kNeedleLength = 0.375;
// With side 200, the needle is 75 long and its middle sits 42.5 above the centre, so it runs from
// 5 to 80 above the centre.
constexpr qreal kNeedleMiddleAbove = 0.2125;

QRectF arcSquare(const QRectF& gauge) {
  // The inset is taken from the smaller side, so the arc stays circular. A 300 × 240 gauge gives a
  // centred square 196 wide.
  const qreal side = qMin(gauge.width(), gauge.height()) - SpeedGaugePainter::kArcInset;
  return QRectF(gauge.center().x() - side / 2, gauge.center().y() - side / 2, side, side);
}

// QPainter counts sixteenths of a degree, counter-clockwise.
int qtAngle(qreal clockwiseDegrees) { return qRound(-clockwiseDegrees * 16); }

}  // namespace

// Clamped once here, so neither arc is drawn past the sweep.
SpeedGaugePainter::SpeedGaugePainter(qreal progress) : progress_(qBound<qreal>(0, progress, 1)) {}

void SpeedGaugePainter::paint(QPainter& painter, const QRectF& gauge,
                              const ColorTable& colors) const {
  const QRectF square = arcSquare(gauge);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colors.gaugeTrack, kStroke, Qt::SolidLine, Qt::RoundCap));
  // The track is drawn first so the value arc lies over it. qtAngle(135) is -2160, which QPainter
  // reads as clockwise.
  painter.drawArc(square, qtAngle(kStartDegrees), qtAngle(kSweepDegrees));
  // At zero progress, only the track is drawn.
  if (progress_ > 0) {
    // A horizontal gradient across the square: the colour follows x, not the distance along the
    // arc.
    QLinearGradient shade(square.left(), 0, square.right(), 0);
    shade.setColorAt(0, colors.gaugeFrom);
    shade.setColorAt(1, colors.gaugeTo);
    painter.setPen(QPen(QBrush(shade), kStroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(square, qtAngle(kStartDegrees), qtAngle(progress_ * kSweepDegrees));
  }
  painter.restore();
}

qreal gaugeNeedleDegrees(qreal progress) {
  // Progress 0 gives -135, pointing to the lower left where the arc opens. Progress 0.5 gives 0,
  // straight up, and 1 gives 135.
  return qBound<qreal>(0, progress, 1) * SpeedGaugePainter::kSweepDegrees -
         (SpeedGaugePainter::kSweepDegrees / 2);
}

void paintGaugeNeedle(QPainter& painter, const QRectF& gauge, qreal progress, qreal width,
                      qreal hubDiameter, const QColor& color) {
  // Uses the gauge's full smaller side, not the inset arc square.
  const qreal side = qMin(gauge.width(), gauge.height());
  const qreal length = kNeedleLength * side;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.translate(gauge.center());
  // A nested save keeps the rotation on the needle alone, so the hub is drawn unrotated at the
  // centre.
  painter.save();
  painter.rotate(gaugeNeedleDegrees(progress));  // clockwise on screen
  // In the rotated frame, negative y points along the needle away from the hub.
  const QRectF needle(-width / 2, -kNeedleMiddleAbove * side - length / 2, width, length);
  painter.drawRoundedRect(needle, width / 2, width / 2);
  painter.restore();
  painter.drawEllipse(QPointF(0, 0), hubDiameter / 2, hubDiameter / 2);
  painter.restore();
}

}  // namespace ui
