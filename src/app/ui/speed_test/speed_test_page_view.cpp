// The speed test page: its wide and narrow layouts, the runs it starts and stops, and what it
// shows of each.
#include "app/ui/speed_test/speed_test_page_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

#include "app/speed_test/speed_test_figures.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/home_painters.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/speed_test/result_card.h"
#include "app/ui/speed_test/result_grid.h"
#include "app/ui/speed_test/speed_gauge.h"
#include "app/ui/speed_test/speed_test_header.h"
#include "app/ui/speed_test/speed_test_parts.h"
#include "platform/async.h"
#include "platform/clock.h"

namespace ui {

using namespace speed_test_view;

namespace {

constexpr int kPanelRadius = 24;
constexpr int kSectionGap = 16;
// The wide layout clamps the about text to four lines. relayout sets 1000 lines for the narrow
// one.
constexpr int kWideAboutLines = 4;
// The wide layout's gauge is small enough for any panel; the narrow one shrinks to fit.
constexpr int kMinGaugeSide = 160;

// Shown in every result card until a run produces a result.
const QString kDash = QStringLiteral("—");

// For example, figure(42, " ms") gives "42 ms".
QString figure(std::int64_t value, const char* unit) {
  return QString::number(value) + QLatin1String(unit);
}

}  // namespace

// One runner serves every page that is not handed one. The statics are built on the first call.
// The runner is declared last, so it is destroyed before the clock and timers it uses.
HttpSpeedTestRunner& sharedSpeedTestRunner() {
  static platform::SystemClock clock;
  static platform::QtTimers timers;
  static HttpSpeedTestRunner runner(SpeedTestEndpoint::cloudflare(), clock, timers,
                                    platform::qtHttpStreamClientFactory(timers));
  return runner;
}

SpeedTestPageView::SpeedTestPageView(Inputs inputs, HttpSpeedTestRunner* runner, QWidget* parent)
    : QWidget(parent), inputs_(inputs), runner_(runner ? runner : &sharedSpeedTestRunner()) {
  setObjectName(QStringLiteral("marlune-speedtest-page"));
  scroll_ = new QScrollArea(this);
  // A resizable widget keeps the content at the viewport's width, and the hidden horizontal bar
  // keeps it from ever scrolling sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);  // no Tab stop that shows nothing
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);

  auto* content = bare();
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  column_ = bare(content);
  column_->setObjectName(QStringLiteral("marlune-speedtest-column"));
  // Top left, as wide as the page allows up to its largest width.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  // The column takes the stretch up to its maximum width. Any extra width goes to the trailing
  // stretch, keeping the column at the left.
  row->addWidget(column_, 1);
  row->addStretch(0);
  contentLayout->addLayout(row);
  // The stretch below keeps the content at the top when the viewport is taller than the content.
  contentLayout->addStretch(1);
  scroll_->setWidget(content);
  // The layout follows the width the page's content really gets.
  scroll_->viewport()->installEventFilter(this);

  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSectionGap);

  // 1. Title.
  auto* titleBox = bare(column_);
  auto* titles = new QVBoxLayout(titleBox);
  titles->setSpacing(4);
  titles->addWidget(plainLabel(QStringLiteral("Speed test"), TextRole::headlineSmall, titleBox));
  auto* subtitle = plainLabel(QStringLiteral("Check the throughput of your VPN connection."),
                              TextRole::bodyMedium, titleBox, {.muted = true});
  subtitle->setWordWrap(true);
  titles->addWidget(subtitle);
  column->addWidget(titleBox);

  // 2. The gauge panel.
  auto* gaugeBox = bare();
  auto* gaugeColumn = new QVBoxLayout(gaugeBox);
  gaugeColumn->setContentsMargins(0, 0, 0, 0);
  gaugeColumn->setSpacing(14);
  header_ = new SpeedTestHeader(gaugeBox);
  gaugeColumn->addWidget(header_);
  gauge_ = new SpeedGauge(gaugeBox);
  gaugeColumn->addWidget(gauge_, 0, Qt::AlignHCenter);
  error_ = plainLabel({}, TextRole::bodyMedium, gaugeBox);
  error_->setObjectName(QStringLiteral("marlune-speedtest-error"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  // The error colour is taken from the theme once, at construction.
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(colorsOf(this).rose.name()));
  error_->hide();
  gaugeColumn->addWidget(error_);
  action_ = new QPushButton(gaugeBox);
  action_->setObjectName(QStringLiteral("marlune-speedtest-action"));
  action_->setCursor(Qt::PointingHandCursor);
  action_->setIconSize(QSize(20, 20));
  action_->setFont(textFont(TextRole::labelLarge, QFont::DemiBold));
  // One button both starts and stops, depending on whether a run is in progress.
  connect(action_, &QPushButton::clicked, this, [this] { pressAction(); });
  gaugeColumn->addWidget(action_, 0, Qt::AlignHCenter);
  auto* gaugePanel = new Panel(gaugeBox, QMargins(20, 18, 20, 20), kPanelRadius, column_);
  column->addWidget(gaugePanel);

  // 3. Results.
  results_ = new ResultGrid(column_);
  // The result hues read the same in both brightnesses.
  const ColorTable& hues = colorsOf(this);
  cards_ = {
      new ResultCard(QStringLiteral("Ping"), kDash, QStringLiteral("network_ping"), hues.indigo,
                     true, results_),
      new ResultCard(QStringLiteral("Jitter"), kDash, QStringLiteral("bubble_chart"), hues.violet,
                     true, results_),
      new ResultCard(QStringLiteral("Download"), kDash, QStringLiteral("arrow_downward"),
                     hues.green, true, results_),
      new ResultCard(QStringLiteral("Upload"), kDash, QStringLiteral("arrow_upward"), hues.sky,
                     true, results_),
  };
  // setCards reads the shadow reach from the first card, so the cards must exist first.
  results_->setCards(cards_);
  column->addWidget(results_);

  // 4. About this test.
  auto* aboutBox = bare();
  auto* aboutColumn = new QVBoxLayout(aboutBox);
  aboutColumn->setContentsMargins(0, 0, 0, 0);
  aboutColumn->setSpacing(8);
  auto* aboutTitle = new QHBoxLayout;
  aboutTitle->setSpacing(8);
  auto* aboutIcon = new QLabel(aboutBox);
  aboutIcon->setPixmap(
      iconPixmap(QStringLiteral("speed"), 18, colorsOf(this).indigo, devicePixelRatioF()));
  aboutTitle->addWidget(aboutIcon);
  aboutTitle->addWidget(
      plainLabel(QStringLiteral("About this test"), TextRole::titleSmall, aboutBox));
  aboutTitle->addStretch(1);
  aboutColumn->addLayout(aboutTitle);
  about_ =
      new ClampedLabel(speedTestAboutText(runner_->endpoint().name()), kWideAboutLines, aboutBox);
  about_->setObjectName(QStringLiteral("marlune-speedtest-about"));
  about_->setFont(textFont(TextRole::bodySmall));
  aboutColumn->addWidget(about_);
  auto* aboutPanel = new Panel(aboutBox, QMargins(18, 16, 18, 16), 20, column_);
  column->addWidget(aboutPanel);

  // The texts line up with the cards, not with their shadows.
  const QMargins reach = reachOf(aboutPanel);
  // The titles are inset by the about panel's shadow reach so their text lines up with the card
  // edges rather than with the shadows.
  titles->setContentsMargins(reach.left(), 0, reach.right(), 0);

  // showState fills every widget from the idle state. relayout then chooses wide or narrow from
  // the viewport's current width.
  showState();
  relayout();
}

SpeedTestPageView::~SpeedTestPageView() {
  // Bumping the generation makes any run still awaiting treat itself as stale and leave the page
  // alone.
  ++runGeneration_;
  // Taken out first: the forced close may resume the run at once, and it must find nothing.
  if (auto cancellation = std::exchange(cancellation_, nullptr)) cancellation->cancel();
}

void SpeedTestPageView::setInputs(Inputs inputs) {
  // Only a change of connection state is taken. With the same state, the other fields of the new
  // inputs are dropped.
  if (inputs.connectionState == inputs_.connectionState) return;
  inputs_ = inputs;
  showState();
}

ResultGridShape SpeedTestPageView::resultGridShape() const { return results_->shape(); }

qreal SpeedTestPageView::gaugeFraction() const { return gauge_->progress(); }

bool SpeedTestPageView::statusBesideTitle() const { return header_->statusBeside(); }

void SpeedTestPageView::pressAction() {
  if (running()) {
    stop();
  } else {
    start();
  }
}

void SpeedTestPageView::start() {
  // Each start gets a new generation, and only the run holding it may update the page.
  const int run = ++runGeneration_;
  auto cancellation = std::make_shared<SpeedTestCancellation>();
  // The new handle is stored before the old one is cancelled. If cancelling resumes the old run at
  // once, that run finds cancellation_ is no longer its own and leaves it in place.
  auto previous = std::exchange(cancellation_, cancellation);
  if (previous) previous->cancel();
  // Clearing the old result brings the cards back to dashes while the new run measures.
  result_.reset();
  errorMessage_.reset();
  gaugeValue_ = 0;
  phase_ = SpeedTestPhase::ping;
  showState();
  // Not awaited. The coroutine holds the cancellation by shared_ptr and checks the page through a
  // QPointer.
  platform::fireAndForget(runTest(run, std::move(cancellation)));
}

void SpeedTestPageView::stop() {
  ++runGeneration_;
  if (auto cancellation = std::exchange(cancellation_, nullptr)) cancellation->cancel();
  // The page shows cancelled at once. The run's later end is ignored because the generation has
  // moved on.
  phase_ = SpeedTestPhase::cancelled;
  gaugeValue_ = 0;
  errorMessage_.reset();
  showState();
}

QCoro::Task<> SpeedTestPageView::runTest(int run,
                                         std::shared_ptr<SpeedTestCancellation> cancellation) {
  // The QPointer lets the coroutine notice that the page was destroyed while it was suspended.
  QPointer<SpeedTestPageView> self(this);
  // The runner is read before the first suspension, so the call itself does not go through this.
  HttpSpeedTestRunner* runner = runner_;
  // Only the run that is still the page's latest may change what the page shows.
  auto current = [self, run] { return self && self->runGeneration_ == run; };
  // Progress from a stale run or a destroyed page is dropped.
  auto onProgress = [self, current](SpeedTestPhase phase, double value) {
    if (!current()) return;
    self->phase_ = phase;
    self->gaugeValue_ = value;
    self->showState();
  };
  std::optional<SpeedTestResult> result;
  bool cancelled = false;
  bool failed = false;
  try {
    result.emplace(co_await runner->run(cancellation, onProgress));
  } catch (const SpeedTestCancelledException&) {
    cancelled = true;
  } catch (...) {
    failed = true;  // its text never reaches the user
  }
  // A destroyed page is left untouched, including its cancellation slot.
  if (!self) co_return;
  if (current()) {
    if (result) {
      phase_ = SpeedTestPhase::done;
      // At the end the gauge rests on the upload figure.
      gaugeValue_ = static_cast<double>(result->uploadMbps());
      result_ = result;
    } else if (cancelled) {
      phase_ = SpeedTestPhase::cancelled;
      gaugeValue_ = 0;
      errorMessage_.reset();
    } else if (failed) {
      phase_ = SpeedTestPhase::failed;
      gaugeValue_ = 0;
      errorMessage_ = speedTestFailedMessage();
    }
    showState();
  }
  // Clears the slot only while it still holds this run's handle. A newer start will have replaced
  // it otherwise.
  if (cancellation_ == cancellation) cancellation_.reset();
}

void SpeedTestPageView::showState() {
  header_->set(inputs_.connectionState == ConnectionStateType::connected, phase_);
  // The gauge uses the side relayout last chose, and it is narrow whenever the layout is not wide.
  gauge_->set(gaugeSide_, !wide_, gaugeReadout(phase_, gaugeValue_));
  error_->setVisible(errorMessage_.has_value());
  error_->setText(errorMessage_.value_or(QString()));

  const ColorTable& t = colorsOf(this);
  const SpeedTestActionFace face = speedTestActionFace(phase_, t);
  action_->setText(face.label);
  action_->setIcon(icon(face.icon, t.onHue));
  styleAction();

  // The values follow the card order: ping, jitter, download and upload.
  const std::array<QString, 4> values =
      result_ ? std::array<QString, 4>{figure(result_->pingMs(), " ms"),
                                       figure(result_->jitterMs(), " ms"),
                                       figure(result_->downloadMbps(), " Mbps"),
                                       figure(result_->uploadMbps(), " Mbps")}
              : std::array<QString, 4>{kDash, kDash, kDash, kDash};
  for (int i = 0; i < 4; ++i) cards_[i]->setValue(values[i]);
  // Emitted only after every widget shows the new state.
  emit stateChanged();
}

void SpeedTestPageView::styleAction() {
  const ColorTable& t = colorsOf(this);
  const QColor fill = speedTestActionFace(phase_, t).color;
  // The arguments fill %1, %2 and %3 in order: the fill colour, a 10% lighter hover colour and the
  // text colour.
  action_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %3; border: none;"
                     " border-radius: 22px; padding: 12px 26px 12px 20px; min-height: 20px; }"
                     " QPushButton:hover { background: %2; }")
          .arg(fill.name(), fill.lighter(110).name(), t.onHue.name()) +
      keyboardFocusRule(this, QStringLiteral("QPushButton"), QStringLiteral("10px 24px 10px 18px"),
                        true));
}

void SpeedTestPageView::changeEvent(QEvent* event) {
  // The button's sheet holds the focus ring's colour of the theme it was made in.
  if (action_ && isThemeChange(event)) styleAction();
  QWidget::changeEvent(event);
}

bool SpeedTestPageView::eventFilter(QObject* watched, QEvent* event) {
  // The viewport's resize is watched rather than the page's, because a vertical scroll bar narrows
  // the space the content really gets.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void SpeedTestPageView::relayout() {
  const int available = scroll_->viewport()->width();
  wide_ = available >= kSpeedTestWideWidth;
  column_->setMaximumWidth(wide_ ? kSpeedTestWideMaxWidth : kSpeedTestNarrowMaxWidth);
  about_->setMaxLines(wide_ ? kWideAboutLines : 1000);
  results_->setWide(wide_);
  // The narrow gauge gives way on a window too small for it.
  const int room = qMin(available, column_->maximumWidth()) - 2 * 20 - 2 * 12;
  gaugeSide_ = wide_ ? kGaugeSideWide : qBound(kMinGaugeSide, room, kGaugeSideNarrow);
  // The gauge is set again so a new side takes effect even when the state has not changed. set
  // repaints when the side or mode differs.
  gauge_->set(gaugeSide_, !wide_, gaugeReadout(phase_, gaugeValue_));
}

}  // namespace ui
