// What the speed test page shows for a phase and a width: its fixed texts, the dial's readout,
// the status colour, the action button's face, the results grid's shape and the layout sizes.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "app/home/home_state_models.h"
#include "app/speed_test/http_speed_test_runner.h"

namespace ui {

struct ColorTable;

// The dial reads up to this many milliseconds during ping and this many Mbps otherwise.
constexpr double kGaugeFullScale = 500;
// From this page width up the wide layout applies.
constexpr int kSpeedTestWideWidth = 720;
constexpr int kSpeedTestWideMaxWidth = 1040;
constexpr int kSpeedTestNarrowMaxWidth = 980;
constexpr int kGaugeSideWide = 210;
constexpr int kGaugeSideNarrow = 320;
// The status goes beside the header's title from this header width up.
constexpr int kSpeedTestHeaderStatusWidth = 420;

// The fixed texts of the page.
QString speedTestFailedMessage();
QString speedTestAboutText(const QString& endpointName);

// What the dial shows for a phase and the current gauge value.
struct GaugeReadout {
  std::int64_t number;  // the value to the nearest whole number, halves away from zero
  QString unit;         // "ms" during ping, else "Mbps"
  qreal fraction;       // number / 500, held to 0 … 1
  QString caption;      // "Upload", "Ping", "Failed", "Stopped" or "Download"
  QString icon;
  bool operator==(const GaugeReadout&) const = default;
};
GaugeReadout gaugeReadout(SpeedTestPhase phase, double gaugeValue);

// The status dot: amber while running, rose after a failure, green when done, else the muted
// text at 40 % opacity.
QColor speedTestStatusColor(SpeedTestPhase phase, const ColorTable& colors);

// The action button's face for a phase.
struct SpeedTestActionFace {
  QString icon;
  QString label;
  QColor color;
  bool operator==(const SpeedTestActionFace&) const = default;
};
SpeedTestActionFace speedTestActionFace(SpeedTestPhase phase, const ColorTable& colors);

// How the results grid is laid out at a width.
struct ResultGridShape {
  int columns;
  bool compact;
  qreal aspectRatio;  // tile width ÷ height
  int gap;
  bool operator==(const ResultGridShape&) const = default;
};
ResultGridShape resultGridShape(bool wideLayout, int gridWidth);

}  // namespace ui
