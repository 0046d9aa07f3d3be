// The speed test's dial: the arc, the readout and the phase caption. Used by the page alone.
#pragma once

#include <QPainter>
#include <QWidget>

#include "app/ui/foundation/home_painters.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/speed_test/speed_test_parts.h"
#include "app/ui/speed_test/speed_test_rules.h"

namespace ui::speed_test_view {

// For example, with a side of 240 px the readout's bottom sits qRound(33.0) = 33 px above the
// bottom edge, at y = 207.
constexpr qreal kReadoutAboveBottom = 0.1375;  // share of the gauge side

class SpeedGauge : public QWidget {
 public:
  explicit SpeedGauge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-speedtest-gauge"));
    // The readout is a child placed by hand in placeReadout, not by a layout, so it floats over
    // the painted dial.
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
    // Baseline alignment keeps the large number and the smaller unit on one text baseline.
    numberRow->addWidget(number_, 0, Qt::AlignBaseline);
    numberRow->addWidget(unit_, 0, Qt::AlignBaseline);
    numberRow->addStretch(1);
    column->addLayout(captionRow);
    column->addLayout(numberRow);
  }

  // Every call updates the texts. A repaint is requested only when the painter reports a change or
  // the side or the narrow mode changed.
  void set(int side, bool narrow, const GaugeReadout& readout) {
    const SpeedGaugePainter next(readout.fraction);
    const bool repaint = next.shouldRepaint(painter_) || narrow != narrow_ || side != side_;
    painter_ = next;
    narrow_ = narrow;
    side_ = side;
    // The side is fixed on each call, so the widget always matches the size the page last chose.
    setFixedSize(side, side);
    icon_ = readout.icon;
    caption_->setText(readout.caption);
    number_->setText(QString::number(readout.number));
    unit_->setText(readout.unit);
    // The caption icon can change with the readout, so it is tinted again here.
    tintIcon();
    placeReadout();
    if (repaint) update();
  }

  qreal progress() const { return painter_.progress(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF box = rect();
    // The arc is painted first and the needle over it at the same progress. The needle is 4 wide
    // and 14 long when narrow, else 3 and 10.
    painter_.paint(p, box, colorsOf(this));
    paintGaugeNeedle(p, box, painter_.progress(), narrow_ ? 4 : 3, narrow_ ? 14 : 10,
                     colorsOf(this).text);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) tintIcon();
    QWidget::changeEvent(event);
  }
  // Tinting on show picks up the palette the widget has once it is shown.
  void showEvent(QShowEvent* event) override {
    tintIcon();
    QWidget::showEvent(event);
  }

 private:
  void tintIcon() {
    captionIcon_->setPixmap(iconPixmap(icon_, 14, mutedText(this), devicePixelRatioF()));
    captionIcon_->setFixedSize(14, 14);
  }
  void placeReadout() {
    readout_->adjustSize();
    // The readout is at least half the side wide and is centred horizontally on the dial.
    const int w = qMax(readout_->sizeHint().width(), side_ / 2);
    const int h = readout_->sizeHint().height();
    const int bottom = side_ - qRound(kReadoutAboveBottom * side_);
    readout_->setGeometry((side_ - w) / 2, bottom - h, w, h);
  }

  // Starts at a fraction of 0 until the first set.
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

}  // namespace ui::speed_test_view
