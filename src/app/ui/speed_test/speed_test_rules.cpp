// The speed test page's readouts and faces, as pure functions of the phase and the width.
#include "app/ui/speed_test/speed_test_rules.h"

#include <QtMath>

#include "app/speed_test/speed_test_figures.h"
#include "app/ui/foundation/theme.h"

namespace ui {

// Turns a phase, a gauge value or a width into what the speed test page shows, keeping no state,
// so each answer depends only on its arguments and the colour table passed in.
QString speedTestFailedMessage() {
  return QStringLiteral("Speed test failed. Check your internet connection and try again.");
}

QString speedTestAboutText(const QString& endpointName) {
  return QStringLiteral("MVP test target: ") + endpointName +
         QStringLiteral(
             ". Results measure the current network route, so connect VPN first to measure VPN "
             "throughput. Later this same runner can point to Marlune-owned regional speed "
             "nodes.");
}

GaugeReadout gaugeReadout(SpeedTestPhase phase, double gaugeValue) {
  GaugeReadout r;
  r.number = roundToWhole(gaugeValue);
  r.unit = phase == SpeedTestPhase::ping ? QStringLiteral("ms") : QStringLiteral("Mbps");
  // The fraction uses the rounded number, not the raw value: 123.5 Mbps rounds to 124 and fills
  // 124 / 500 = 0.248 of the dial, 750 Mbps fills it to 1, and a negative value stays at 0.
  r.fraction = qBound<qreal>(0, static_cast<qreal>(r.number) / kGaugeFullScale, 1);
  switch (phase) {
    // A finished run leaves the upload figure on the dial.
    case SpeedTestPhase::upload:
    case SpeedTestPhase::done:
      r.caption = QStringLiteral("Upload");
      r.icon = QStringLiteral("arrow_upward");
      break;
    case SpeedTestPhase::ping:
      r.caption = QStringLiteral("Ping");
      r.icon = QStringLiteral("network_ping");
      break;
    case SpeedTestPhase::failed:
      r.caption = QStringLiteral("Failed");
      r.icon = QStringLiteral("error_outline");
      break;
    case SpeedTestPhase::cancelled:
      r.caption = QStringLiteral("Stopped");
      r.icon = QStringLiteral("stop");
      break;
    // Any phase not named above, idle among them, shows the download caption and arrow.
    default:
      r.caption = QStringLiteral("Download");
      r.icon = QStringLiteral("arrow_downward");
      break;
  }
  return r;
}

QColor speedTestStatusColor(SpeedTestPhase phase, const ColorTable& colors) {
  // Running is tested first, so every running phase is amber; idle and cancelled fall through to
  // the faded muted colour.
  if (isRunning(phase)) return colors.amber;
  if (phase == SpeedTestPhase::failed) return colors.rose;
  if (phase == SpeedTestPhase::done) return colors.green;
  QColor c = colors.mutedText;
  c.setAlphaF(0.4);
  return c;
}

SpeedTestActionFace speedTestActionFace(SpeedTestPhase phase, const ColorTable& colors) {
  if (isRunning(phase)) return {QStringLiteral("stop"), QStringLiteral("Stop test"), colors.rose};
  switch (phase) {
    case SpeedTestPhase::done:
      return {QStringLiteral("refresh"), QStringLiteral("Test again"), colors.indigo};
    case SpeedTestPhase::failed:
      return {QStringLiteral("play_arrow"), QStringLiteral("Try again"), colors.indigo};
    default:
      return {QStringLiteral("play_arrow"), QStringLiteral("Start test"), colors.indigo};
  }
}

ResultGridShape resultGridShape(bool wideLayout, int gridWidth) {
  ResultGridShape s;
  // A wide layout gets four compact 3.9:1 tiles with 8 px gaps; a narrow grid 950 wide gets four
  // 1.8:1 tiles with 12 px gaps, 600 wide gets two such tiles, and 400 wide gets two compact
  // 2.35:1 tiles with 8 px gaps.
  s.columns = wideLayout || gridWidth >= 900 ? 4 : 2;
  s.compact = wideLayout || gridWidth < 520;
  s.aspectRatio = wideLayout ? 3.9 : (s.compact ? 2.35 : 1.8);
  s.gap = s.compact ? 8 : 12;
  return s;
}

}  // namespace ui
