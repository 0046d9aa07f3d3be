// The speed test page: starts and stops a run of the speed-test runner, shows its progress on a
// dial with a status line, and the four figures of the last run. It keeps its own state only;
// nothing is stored, logged or handed to the controller.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "app/home/home_state_models.h"
#include "app/speed_test/http_speed_test_runner.h"
#include "app/ui/speed_test/speed_test_rules.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace ui {

class ClampedLabel;
class ResultCard;
namespace speed_test_view {
class ResultGrid;
class SpeedGauge;
class SpeedTestHeader;
}  // namespace speed_test_view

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
  speed_test_view::SpeedTestHeader* header_;
  speed_test_view::SpeedGauge* gauge_;
  QLabel* error_;
  QPushButton* action_ = nullptr;
  speed_test_view::ResultGrid* results_;
  std::array<ResultCard*, 4> cards_{};
  ClampedLabel* about_;
};

}  // namespace ui
