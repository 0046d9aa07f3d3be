// The speed test page: starts and stops a run of the speed-test runner, shows its progress on a
// dial with a status line, and the four figures of the last run. It keeps its own state only;
// nothing is stored, logged or handed to the controller.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/home/home_state_models.h"
#include "app/speed_test/http_speed_test_runner.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace ui {

class ClampedLabel;
struct ColorTable;
class ElidedLabel;
class Panel;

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

// One figure of a run on a small card: the label above the value, the icon at the right end.
class ResultCard : public QWidget {
  Q_OBJECT
 public:
  ResultCard(const QString& label, const QString& value, const QString& icon, const QColor& color,
             bool compact, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  QString value() const;
  bool compact() const { return compact_; }
  void setValue(const QString& value);
  void setCompact(bool compact);
  // The card itself inside the widget, which also holds its shadow.
  QRect cardRect() const;
  // How far the shadow reaches past the card on each side.
  QMargins shadowReach() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  QString label_;
  QString icon_;
  QColor color_;
  bool compact_;
  Panel* panel_;
  QLabel* labelText_;
  ElidedLabel* valueText_;
  QLabel* iconLabel_;
};

class SpeedGauge;
class SpeedTestHeader;
class ResultGrid;

struct SpeedTestPageInputs {
  // The displayed connection state; only the header's route line depends on it.
  ConnectionStateType connectionState = ConnectionStateType::disconnected;
};

// Runs use one runner on the built-in endpoint, made on first use and shared by every page.
HttpSpeedTestRunner& sharedSpeedTestRunner();

class SpeedTestPageView : public QWidget {
  Q_OBJECT
 public:
  using Inputs = SpeedTestPageInputs;

  // `runner` (the shared one when null) must outlive the page and its runs.
  explicit SpeedTestPageView(Inputs inputs, HttpSpeedTestRunner* runner = nullptr,
                             QWidget* parent = nullptr);
  // Leaving the page stops a run; its late answers find a newer generation and do nothing.
  ~SpeedTestPageView() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // The view state.
  SpeedTestPhase phase() const { return phase_; }
  double gaugeValue() const { return gaugeValue_; }
  const std::optional<SpeedTestResult>& result() const { return result_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  bool running() const { return isRunning(phase_); }

  // The layout at the current width.
  bool wideLayout() const { return wide_; }
  ResultGridShape resultGridShape() const;
  int gaugeSide() const { return gaugeSide_; }
  // The filled share of the dial.
  qreal gaugeFraction() const;
  bool statusBesideTitle() const;

  // The action button's effect: a stop while running, else a start.
  void pressAction();

 signals:
  // After every change of the view state, once the page shows it.
  void stateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void start();
  void stop();
  QCoro::Task<> runTest(int run, std::shared_ptr<SpeedTestCancellation> cancellation);
  void showState();
  void styleAction();
  void relayout();

  Inputs inputs_;
  HttpSpeedTestRunner* runner_;

  SpeedTestPhase phase_ = SpeedTestPhase::idle;
  double gaugeValue_ = 0;
  std::optional<SpeedTestResult> result_;
  std::optional<QString> errorMessage_;
  std::shared_ptr<SpeedTestCancellation> cancellation_;
  int runGeneration_ = 0;

  bool wide_ = true;
  int gaugeSide_ = kGaugeSideWide;
  QScrollArea* scroll_;
  QWidget* column_;
  SpeedTestHeader* header_;
  SpeedGauge* gauge_;
  QLabel* error_;
  QPushButton* action_ = nullptr;
  ResultGrid* results_;
  std::array<ResultCard*, 4> cards_{};
  ClampedLabel* about_;
};

}  // namespace ui
