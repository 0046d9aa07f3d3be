// The speed test panel's header: title, route line and the status with its dot. Used by the
// page alone.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/speed_test/speed_test_parts.h"
#include "app/ui/speed_test/speed_test_rules.h"
#include "app/ui/speed_test/status_dot.h"

namespace ui::speed_test_view {

class SpeedTestHeader : public QWidget {
 public:
  explicit SpeedTestHeader(QWidget* parent) : QWidget(parent) {
    icon_ = new QLabel(this);
    title_ = plainLabel(QStringLiteral("Network speed test"), TextRole::titleMedium, this);
    route_ = new ClampedLabel({}, 2, this);
    route_->setObjectName(QStringLiteral("marlune-speedtest-route"));
    route_->setFont(textFont(TextRole::bodySmall));
    // The dot and the label share one widget, so arrange moves them as a unit.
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
    // The status starts beside the title. The first resize then picks its place from the real
    // width.
    arrange(true);
    tintIcon();
  }

  // The connection flag and phase are kept so recolor can redo the colours after a theme change
  // without a new set.
  void set(bool connected, SpeedTestPhase phase) {
    connected_ = connected;
    route_->setText(connected ? QStringLiteral("Testing active VPN route")
                              : QStringLiteral("Connect VPN first for VPN speed"));
    label_->setText(label(phase));
    phase_ = phase;
    recolor();
  }

  bool statusBeside() const { return beside_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // At widths of kSpeedTestHeaderStatusWidth or more the status sits in column 2 of the title
    // row. Below that it drops to row 1, spanning all three columns.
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
  // Recolouring on show picks up the palette the header has once shown.
  void showEvent(QShowEvent* event) override {
    recolor();
    QWidget::showEvent(event);
  }

 private:
  void arrange(bool beside) {
    // Returns when nothing changed. The index check still lets the first call place status_ when
    // beside matches beside_'s initial false.
    if (beside == beside_ && grid_->indexOf(status_) >= 0) return;
    beside_ = beside;
    // The status is removed before it is added again, so it never occupies two cells.
    grid_->removeWidget(status_);
    if (beside) {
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
    // The route line is green while connected and muted otherwise.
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

}  // namespace ui::speed_test_view
