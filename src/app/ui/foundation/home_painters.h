// Painters of the home page's screens: the speed test's dial (track and value arcs, needle, hub).
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ui {

struct ColorTable;

// The arcs of the speed test's dial. Angles run clockwise from three o'clock: the dial opens at
// the lower left (135°) and closes at the lower right after 270°.
class SpeedGaugePainter {
 public:
  static constexpr qreal kArcInset = 44;  // the arcs' square is this much smaller than the gauge
  static constexpr qreal kStroke = 14;
  static constexpr qreal kStartDegrees = 135;
  static constexpr qreal kSweepDegrees = 270;

  // `progress` is the filled share of the dial, held to 0 … 1.
  explicit SpeedGaugePainter(qreal progress);

  qreal progress() const { return progress_; }
  // Draws the track over the whole sweep and the value arc over progress × 270°, on the square
  // of side (side − 44) centred in `gauge`, a square of side `side`, in the table's gauge colours
  // (the track; the value arc shaded from gaugeFrom at the left to gaugeTo at the right).
  void paint(QPainter& painter, const QRectF& gauge, const ColorTable& colors) const;
  // Only a new progress changes the picture.
  bool shouldRepaint(const SpeedGaugePainter& old) const { return old.progress_ != progress_; }

 private:
  qreal progress_;
};

// Where the needle points: straight up turned clockwise by this many degrees, so it meets the
// start of the dial at 0 and its end at 1.
qreal gaugeNeedleDegrees(qreal progress);

// The needle (a pill `width` wide and 0.375 × side long whose middle sits 0.2125 × side above
// the centre, turned by gaugeNeedleDegrees) and the hub over the centre, both in `color`.
void paintGaugeNeedle(QPainter& painter, const QRectF& gauge, qreal progress, qreal width,
                      qreal hubDiameter, const QColor& color);

}  // namespace ui
