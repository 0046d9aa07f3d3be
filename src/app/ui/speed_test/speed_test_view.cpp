// The speed test page and its pieces: the dial with its readout, the header with the route line
// and status, the action button and the results grid.
#include "app/ui/speed_test/speed_test_view.h"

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
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"
#include "platform/async.h"
#include "platform/clock.h"

namespace ui {

namespace {

// Builds the speed test page inside a scroll area and drives one runner coroutine at a time:
// pressAction starts or stops a run, runTest feeds progress back through a generation check, and
// showState pushes phase, gauge value, error and result into the header, dial, button and four
// result cards before emitting stateChanged. A resize of the scroll viewport calls relayout, which
// picks the wide or narrow layout, sizes the dial and tells the result grid, which places its
// cards by hand and fixes its own height from its width. The rule helpers are pure functions of
// phase and width, and sharedSpeedTestRunner hands out one runner built on first use.
constexpr qreal kReadoutAboveBottom = 0.1375;  // share of the gauge side
constexpr int kPanelRadius = 24;
constexpr int kResultCardRadius = 16;
constexpr int kStatusDot = 8;
constexpr int kSectionGap = 16;
constexpr int kWideAboutLines = 4;
// The wide layout's gauge is small enough for any panel; the narrow one shrinks to fit.
constexpr int kMinGaugeSide = 160;

// Shown in each result card while there is no result.
const QString kDash = QStringLiteral("—");

QFont spaced(TextRole role, qreal letterSpacing, int pixelSize = 0) {
  QFont f = textFont(role);
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  return f;
}

// How far a panel's shadow reaches past its card on each side.
QMargins reachOf(const Panel* panel) {
  const QRect r = panel->rect();
  const QRect c = panel->cardRect();
  return {c.left() - r.left(), c.top() - r.top(), r.right() - c.right(), r.bottom() - c.bottom()};
}

QWidget* bare(QWidget* parent = nullptr) {
  auto* w = new QWidget(parent);
  w->setAttribute(Qt::WA_TranslucentBackground);
  return w;
}

// Joins a whole figure and its unit as given, so 42 with " ms" reads "42 ms"; the unit carries its
// own leading space.
QString figure(std::int64_t value, const char* unit) {
  return QString::number(value) + QLatin1String(unit);
}

}  // namespace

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
    default:
      r.caption = QStringLiteral("Download");
      r.icon = QStringLiteral("arrow_downward");
      break;
  }
  return r;
}

QColor speedTestStatusColor(SpeedTestPhase phase, const ColorTable& colors) {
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
  s.columns = wideLayout || gridWidth >= 900 ? 4 : 2;
  s.compact = wideLayout || gridWidth < 520;
  s.aspectRatio = wideLayout ? 3.9 : (s.compact ? 2.35 : 1.8);
  s.gap = s.compact ? 8 : 12;
  return s;
}

// Function-local statics are built on the first call; the clock and timers are declared before the
// runner, so they are constructed before it and destroyed after it.
HttpSpeedTestRunner& sharedSpeedTestRunner() {
  static platform::SystemClock clock;
  static platform::QtTimers timers;
  static HttpSpeedTestRunner runner(SpeedTestEndpoint::cloudflare(), clock, timers,
                                    platform::qtHttpStreamClientFactory(timers));
  return runner;
}

// --- ResultCard ---

ResultCard::ResultCard(const QString& label, const QString& value, const QString& icon,
                       const QColor& color, bool compact, QWidget* parent)
    : QWidget(parent), label_(label), icon_(icon), color_(color), compact_(compact) {
  // The object name carries the card's label, so each of the four cards can be found by its own
  // name.
  setObjectName(QStringLiteral("marlune-result-") + label);
  auto* inner = bare();
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  labelText_ = plainLabel(label, TextRole::labelSmall, inner, {.muted = true});
  valueText_ = new ElidedLabel(value, inner);
  valueText_->setObjectName(QStringLiteral("marlune-result-value"));
  texts->addStretch(1);
  texts->addWidget(labelText_);
  texts->addWidget(valueText_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  iconLabel_ = new QLabel(inner);
  row->addWidget(iconLabel_, 0, Qt::AlignVCenter);
  // The inner row goes into a Panel with no insets yet; restyle sets them once the panel exists.
  panel_ = new Panel(inner, {}, kResultCardRadius, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
  // Fonts, icon and insets all follow the compact flag, so they are set here, in setCompact and on
  // style or palette changes.
  restyle();
}

QString ResultCard::value() const { return valueText_->text(); }

void ResultCard::setValue(const QString& value) { valueText_->setText(value); }

void ResultCard::setCompact(bool compact) {
  // Unchanged compactness returns early, since ResultGrid calls this on every placement and
  // restyle redraws the icon pixmap.
  if (compact == compact_) return;
  compact_ = compact;
  restyle();
}

// The panel's card rectangle moved into this widget's coordinates, so it leaves out the shadow's
// reach.
QRect ResultCard::cardRect() const { return panel_->cardRect().translated(panel_->pos()); }

QMargins ResultCard::shadowReach() const { return reachOf(panel_); }

void ResultCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

void ResultCard::restyle() {
  const int iconSize = compact_ ? 16 : 18;
  iconLabel_->setPixmap(iconPixmap(icon_, iconSize, color_, devicePixelRatioF()));
  iconLabel_->setFixedSize(iconSize, iconSize);
  labelText_->setFont(spaced(TextRole::labelSmall, 0.8, compact_ ? 10 : 0));
  valueText_->setFont(textFont(compact_ ? TextRole::titleMedium : TextRole::headlineSmall));
  // The base insets are set before the reach is added, so a second restyle starts again from 14/8
  // or 16/14 rather than piling reach on reach; with a reach of 6 on every side a compact card
  // ends with 20, 14, 20, 14.
  panel_->layout()->setContentsMargins(compact_ ? QMargins(14, 8, 14, 8)
                                                : QMargins(16, 14, 16, 14));
  // The panel adds its shadow's reach to the insets it was given.
  panel_->layout()->setContentsMargins(panel_->layout()->contentsMargins() + reachOf(panel_));
}

// --- the dial ---

class SpeedGauge : public QWidget {
 public:
  explicit SpeedGauge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-speedtest-gauge"));
    readout_ = bare(this);
    auto* column = new QVBoxLayout(readout_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(4);
    captionIcon_ = new QLabel(readout_);
    caption_ = plainLabel({}, TextRole::labelSmall, readout_, {.muted = true});
    caption_->setObjectName(QStringLiteral("marlune-speedtest-caption"));
    caption_->setFont(spaced(TextRole::labelSmall, 1.0));
    captionRow->addStretch(1);
    captionRow->addWidget(captionIcon_, 0, Qt::AlignVCenter);
    captionRow->addWidget(caption_, 0, Qt::AlignVCenter);
    captionRow->addStretch(1);
    auto* numberRow = new QHBoxLayout;
    numberRow->setSpacing(4);
    number_ = plainLabel({}, TextRole::headlineMedium, readout_);
    number_->setObjectName(QStringLiteral("marlune-speedtest-value"));
    QFont big = textFont(TextRole::headlineMedium);
    big.setWeight(QFont::Bold);
    number_->setFont(big);
    unit_ = plainLabel({}, TextRole::labelMedium, readout_, {.muted = true});
    unit_->setObjectName(QStringLiteral("marlune-speedtest-unit"));
    numberRow->addStretch(1);
    numberRow->addWidget(number_, 0, Qt::AlignBaseline);
    numberRow->addWidget(unit_, 0, Qt::AlignBaseline);
    numberRow->addStretch(1);
    column->addLayout(captionRow);
    column->addLayout(numberRow);
  }

  // Repaints only when the painter reports a change or the side or narrowness moved; the labels
  // repaint themselves when their text changes.
  void set(int side, bool narrow, const GaugeReadout& readout) {
    const SpeedGaugePainter next(readout.fraction);
    const bool repaint = next.shouldRepaint(painter_) || narrow != narrow_ || side != side_;
    painter_ = next;
    narrow_ = narrow;
    side_ = side;
    // The size is fixed on each call, so the layout centres a square of exactly the side relayout
    // chose.
    setFixedSize(side, side);
    icon_ = readout.icon;
    caption_->setText(readout.caption);
    number_->setText(QString::number(readout.number));
    unit_->setText(readout.unit);
    tintIcon();
    placeReadout();
    if (repaint) update();
  }

  qreal progress() const { return painter_.progress(); }

 protected:
  // Colours are read at paint time, so a theme change shows on the next repaint without another
  // set call.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF box = rect();
    painter_.paint(p, box, colorsOf(this));
    paintGaugeNeedle(p, box, painter_.progress(), narrow_ ? 4 : 3, narrow_ ? 14 : 10,
                     colorsOf(this).text);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) tintIcon();
    QWidget::changeEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    tintIcon();
    QWidget::showEvent(event);
  }

 private:
  void tintIcon() {
    // Rebuilt on show and on style or palette changes because the pixmap bakes in the muted colour
    // and the device pixel ratio of the moment it is drawn.
    captionIcon_->setPixmap(iconPixmap(icon_, 14, mutedText(this), devicePixelRatioF()));
    captionIcon_->setFixedSize(14, 14);
  }
  void placeReadout() {
    readout_->adjustSize();
    // The readout is at least half the dial wide, centred, with its bottom lifted 13.75 % of the
    // side: for a side of 320 the bottom is 320 − 44 = 276, for 210 it is 210 − 29 = 181.
    const int w = qMax(readout_->sizeHint().width(), side_ / 2);
    const int h = readout_->sizeHint().height();
    const int bottom = side_ - qRound(kReadoutAboveBottom * side_);
    readout_->setGeometry((side_ - w) / 2, bottom - h, w, h);
  }

  SpeedGaugePainter painter_{0};
  int side_ = 0;
  bool narrow_ = false;
  QString icon_;
  QWidget* readout_;
  QLabel* captionIcon_;
  QLabel* caption_;
  QLabel* number_;
  QLabel* unit_;
};

// --- the gauge panel's header ---

class StatusDot : public QWidget {
 public:
  // Fixed at 8 × 8, so the ellipse painted over the whole rectangle is a circle.
  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(kStatusDot, kStatusDot); }
  void setColor(const QColor& color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

class SpeedTestHeader : public QWidget {
 public:
  explicit SpeedTestHeader(QWidget* parent) : QWidget(parent) {
    icon_ = new QLabel(this);
    title_ = plainLabel(QStringLiteral("Network speed test"), TextRole::titleMedium, this);
    route_ = new ClampedLabel({}, 2, this);
    route_->setObjectName(QStringLiteral("marlune-speedtest-route"));
    route_->setFont(textFont(TextRole::bodySmall));
    status_ = bare(this);
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    dot_ = new StatusDot(status_);
    label_ = plainLabel({}, TextRole::labelLarge, status_);
    label_->setObjectName(QStringLiteral("marlune-speedtest-status"));
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(label_, 0, Qt::AlignVCenter);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(route_);
    grid_->addWidget(icon_, 0, 0, Qt::AlignTop);
    grid_->addLayout(texts, 0, 1);
    grid_->setColumnStretch(1, 1);
    // Starts with the status beside the title; the first resize moves it below when the header is
    // narrower than 420.
    arrange(true);
    tintIcon();
  }

  void set(bool connected, SpeedTestPhase phase) {
    connected_ = connected;
    route_->setText(connected ? QStringLiteral("Testing active VPN route")
                              : QStringLiteral("Connect VPN first for VPN speed"));
    label_->setText(label(phase));
    phase_ = phase;
    // recolor reads connected_ and phase_, so both are stored before it runs.
    recolor();
  }

  bool statusBeside() const { return beside_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // From 420 px wide the status sits at the title's right; below that it drops to a row of its
    // own.
    arrange(event->size().width() >= kSpeedTestHeaderStatusWidth);
    QWidget::resizeEvent(event);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
      tintIcon();
      recolor();
    }
    QWidget::changeEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    recolor();
    QWidget::showEvent(event);
  }

 private:
  void arrange(bool beside) {
    // The index check makes a call place the status whenever it is not in the grid, even if the
    // flag already matches; a repeated call with the same placement does nothing.
    if (beside == beside_ && grid_->indexOf(status_) >= 0) return;
    beside_ = beside;
    grid_->removeWidget(status_);
    if (beside) {
      // Beside: third column of the title row, top right. Below: second row across all three
      // columns, left aligned.
      grid_->addWidget(status_, 0, 2, Qt::AlignTop | Qt::AlignRight);
    } else {
      grid_->addWidget(status_, 1, 0, 1, 3, Qt::AlignLeft);
    }
  }
  void tintIcon() {
    icon_->setPixmap(
        iconPixmap(QStringLiteral("speed"), 24, colorsOf(this).indigo, devicePixelRatioF()));
    icon_->setFixedSize(24, 24);
  }
  void recolor() {
    // The route text is green only when connected; both colours come from the current palette,
    // which is why style, palette and show events call this again.
    route_->setColor(connected_ ? colorsOf(this).green : mutedText(this));
    dot_->setColor(speedTestStatusColor(phase_, colorsOf(this)));
  }

  bool connected_ = false;
  bool beside_ = false;
  SpeedTestPhase phase_ = SpeedTestPhase::idle;
  QLabel* icon_;
  QLabel* title_;
  ClampedLabel* route_;
  QWidget* status_;
  StatusDot* dot_;
  QLabel* label_;
  QGridLayout* grid_;
};

// --- the results grid ---

class ResultGrid : public QWidget {
 public:
  explicit ResultGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height-for-width with a fixed vertical policy: the grid's height comes from heightForWidth
    // and does not stretch.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void setCards(std::array<ResultCard*, 4> cards) {
    cards_ = cards;
    // The first card's shadow reach is used for every tile, so setCards must run before the grid
    // is placed or measured.
    reach_ = cards_[0]->shadowReach();
  }
  void setWide(bool wide) {
    if (wide == wide_) return;
    wide_ = wide;
    place();
  }
  ResultGridShape shape() const { return resultGridShape(wide_, innerWidth(width())); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const ResultGridShape s = resultGridShape(wide_, innerWidth(width));
    // Rows round up: four cards in four columns make one row, in two columns two rows.
    const int rows = (4 + s.columns - 1) / s.columns;
    // With no shadow reach, a narrow grid 400 wide gives two compact columns, tiles (400 − 8) / 2
    // = 196 wide and round(196 / 2.35) = 83 high, so 2 × 83 + 8 = 174.
    return rows * tileHeight(width, s) + (rows - 1) * s.gap + reach_.top() + reach_.bottom();
  }
  // The hint's height is what a grid 400 wide would need.
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // The width left for tiles once the reach on both sides is taken off, never below zero.
  int innerWidth(int width) const { return qMax(0, width - reach_.left() - reach_.right()); }
  int tileWidth(int width, const ResultGridShape& s) const {
    return qMax(0, (innerWidth(width) - (s.columns - 1) * s.gap) / s.columns);
  }
  int tileHeight(int width, const ResultGridShape& s) const {
    return qRound(tileWidth(width, s) / s.aspectRatio);
  }
  void place() {
    const ResultGridShape s = shape();
    const int w = tileWidth(width(), s);
    const int h = tileHeight(width(), s);
    for (int i = 0; i < 4; ++i) {
      if (!cards_[i]) continue;
      cards_[i]->setCompact(s.compact);
      const int col = i % s.columns;
      const int row = i / s.columns;
      // Tiles step by their size plus the gap from the reach's top-left corner; each card gets its
      // tile grown by the reach, so its shadow falls into the margins and gaps around it.
      const QRect tile(reach_.left() + col * (w + s.gap), reach_.top() + row * (h + s.gap), w, h);
      cards_[i]->setGeometry(tile.marginsAdded(reach_));
    }
    // The height follows the width; a fixed height keeps every enclosing layout honest.
    const int wanted = heightForWidth(width());
    // setFixedHeight runs only when the wanted height differs from the current limits, so a resize
    // that keeps the height leaves them alone.
    if (minimumHeight() != wanted || maximumHeight() != wanted) setFixedHeight(wanted);
  }

  std::array<ResultCard*, 4> cards_{};
  QMargins reach_;
  bool wide_ = true;
};

// --- the page ---

SpeedTestPageView::SpeedTestPageView(Inputs inputs, HttpSpeedTestRunner* runner, QWidget* parent)
    : QWidget(parent), inputs_(inputs), runner_(runner ? runner : &sharedSpeedTestRunner()) {
  // A null runner falls back to the shared one, built on first use.
  setObjectName(QStringLiteral("marlune-speedtest-page"));
  scroll_ = new QScrollArea(this);
  // A resizable content widget tracks the viewport's width; with the horizontal bar off, the page
  // does not scroll sideways.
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
  row->addWidget(column_, 1);
  row->addStretch(0);
  contentLayout->addLayout(row);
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
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(colorsOf(this).rose.name()));
  error_->hide();
  gaugeColumn->addWidget(error_);
  action_ = new QPushButton(gaugeBox);
  action_->setObjectName(QStringLiteral("marlune-speedtest-action"));
  action_->setCursor(Qt::PointingHandCursor);
  action_->setIconSize(QSize(20, 20));
  action_->setFont(textFont(TextRole::labelLarge, QFont::DemiBold));
  // A click goes through pressAction, so it stops a running test and starts one otherwise.
  connect(action_, &QPushButton::clicked, this, [this] { pressAction(); });
  gaugeColumn->addWidget(action_, 0, Qt::AlignHCenter);
  // The gauge panel gets 20 px side insets; relayout subtracts the same 2 × 20 when it measures
  // room for the narrow dial.
  auto* gaugePanel = new Panel(gaugeBox, QMargins(20, 18, 20, 20), kPanelRadius, column_);
  column->addWidget(gaugePanel);

  // 3. Results.
  results_ = new ResultGrid(column_);
  // The result hues read the same in both brightnesses.
  const ColorTable& hues = colorsOf(this);
  // The cards start compact and dashed; the grid's first placement sets their real compactness and
  // showState their values.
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
  // Must come before the grid is laid out, since its reach and placement come from these cards.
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
  // Four lines in the wide layout; relayout raises the limit to 1000 in the narrow one.
  about_ =
      new ClampedLabel(speedTestAboutText(runner_->endpoint().name()), kWideAboutLines, aboutBox);
  about_->setObjectName(QStringLiteral("marlune-speedtest-about"));
  about_->setFont(textFont(TextRole::bodySmall));
  aboutColumn->addWidget(about_);
  auto* aboutPanel = new Panel(aboutBox, QMargins(18, 16, 18, 16), 20, column_);
  column->addWidget(aboutPanel);

  // The texts line up with the cards, not with their shadows.
  const QMargins reach = reachOf(aboutPanel);
  titles->setContentsMargins(reach.left(), 0, reach.right(), 0);

  // showState first fills every widget with the idle state at the default wide sizes; relayout
  // then sets the layout and dial side for the real viewport width.
  showState();
  relayout();
}

SpeedTestPageView::~SpeedTestPageView() {
  // Bumping the generation makes every callback of a run still in flight fail its current() check.
  ++runGeneration_;
  // Taken out first: the forced close may resume the run at once, and it must find nothing.
  if (auto cancellation = std::exchange(cancellation_, nullptr)) cancellation->cancel();
}

void SpeedTestPageView::setInputs(Inputs inputs) {
  // Only the connection state is compared; an equal state skips the redraw and emits no
  // stateChanged.
  if (inputs.connectionState == inputs_.connectionState) return;
  inputs_ = inputs;
  showState();
}

ResultGridShape SpeedTestPageView::resultGridShape() const { return results_->shape(); }

// Reads the fraction the dial was last given, which both relayout and showState update.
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
  // The generation moves first, so any late progress or ending of the previous run is ignored from
  // here on.
  const int run = ++runGeneration_;
  auto cancellation = std::make_shared<SpeedTestCancellation>();
  // The new token is stored before the old one is cancelled: if cancelling resumes the old run at
  // once, its final check finds a different token in cancellation_ and leaves the new one in
  // place.
  auto previous = std::exchange(cancellation_, cancellation);
  if (previous) previous->cancel();
  result_.reset();
  errorMessage_.reset();
  gaugeValue_ = 0;
  // The dial switches to ping at once, before the runner reports anything.
  phase_ = SpeedTestPhase::ping;
  showState();
  // The coroutine holds its own copies of the token and run number; the page keeps only
  // cancellation_ to stop it.
  platform::fireAndForget(runTest(run, std::move(cancellation)));
}

void SpeedTestPageView::stop() {
  // The page marks itself cancelled here; the run's own cancelled ending carries an old generation
  // and changes nothing.
  ++runGeneration_;
  if (auto cancellation = std::exchange(cancellation_, nullptr)) cancellation->cancel();
  phase_ = SpeedTestPhase::cancelled;
  gaugeValue_ = 0;
  errorMessage_.reset();
  showState();
}

QCoro::Task<> SpeedTestPageView::runTest(int run,
                                         std::shared_ptr<SpeedTestCancellation> cancellation) {
  // The QPointer turns null once the page is destroyed, which the lambdas and the check after the
  // await rely on.
  QPointer<SpeedTestPageView> self(this);
  // The runner pointer is copied out of the page, which may be gone when the await returns; the
  // runner itself must outlive the run.
  HttpSpeedTestRunner* runner = runner_;
  // Only the run that is still the page's latest may change what the page shows.
  auto current = [self, run] { return self && self->runGeneration_ == run; };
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
  // A destroyed page is not touched after the await.
  if (!self) co_return;
  if (current()) {
    if (result) {
      phase_ = SpeedTestPhase::done;
      // A finished run leaves the upload speed on the dial, matching the Upload caption shown for
      // done.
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
  // The token is cleared only if it is still this run's, so a newer run started meanwhile keeps
  // its own.
  if (cancellation_ == cancellation) cancellation_.reset();
}

void SpeedTestPageView::showState() {
  header_->set(inputs_.connectionState == ConnectionStateType::connected, phase_);
  // The dial uses the side and narrowness relayout last chose.
  gauge_->set(gaugeSide_, !wide_, gaugeReadout(phase_, gaugeValue_));
  // The error line shows only while a message is set, and only a failed run sets one.
  error_->setVisible(errorMessage_.has_value());
  error_->setText(errorMessage_.value_or(QString()));

  const ColorTable& t = colorsOf(this);
  const SpeedTestActionFace face = speedTestActionFace(phase_, t);
  action_->setText(face.label);
  action_->setIcon(icon(face.icon, t.onHue));
  styleAction();

  // Dashes until a run finishes; starting a run clears result_, so the cards go back to dashes.
  const std::array<QString, 4> values =
      result_ ? std::array<QString, 4>{figure(result_->pingMs(), " ms"),
                                       figure(result_->jitterMs(), " ms"),
                                       figure(result_->downloadMbps(), " Mbps"),
                                       figure(result_->uploadMbps(), " Mbps")}
              : std::array<QString, 4>{kDash, kDash, kDash, kDash};
  for (int i = 0; i < 4; ++i) cards_[i]->setValue(values[i]);
  // Emitted on each showState call, progress ticks included; relayout on its own emits nothing.
  emit stateChanged();
}

void SpeedTestPageView::styleAction() {
  const ColorTable& t = colorsOf(this);
  const QColor fill = speedTestActionFace(phase_, t).color;
  // %1 is the fill, %2 the hover fill 10 % lighter and %3 the text colour; the focus rule's
  // padding is 2 px smaller on each side than the normal one.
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
  // Only the viewport's resizes count, as its width is what the content really gets; the event
  // still goes on to its normal handling.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void SpeedTestPageView::relayout() {
  const int available = scroll_->viewport()->width();
  wide_ = available >= kSpeedTestWideWidth;
  // The column's maximum is read back below as the cap on the dial's room.
  column_->setMaximumWidth(wide_ ? kSpeedTestWideMaxWidth : kSpeedTestNarrowMaxWidth);
  about_->setMaxLines(wide_ ? kWideAboutLines : 1000);
  results_->setWide(wide_);
  // The narrow gauge gives way on a window too small for it.
  const int room = qMin(available, column_->maximumWidth()) - 2 * 20 - 2 * 12;
  gaugeSide_ = wide_ ? kGaugeSideWide : qBound(kMinGaugeSide, room, kGaugeSideNarrow);
  // The dial is set directly, not through showState, so a resize emits no stateChanged.
  gauge_->set(gaugeSide_, !wide_, gaugeReadout(phase_, gaugeValue_));
}

}  // namespace ui
