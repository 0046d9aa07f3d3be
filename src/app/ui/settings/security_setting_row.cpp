// The protection row: a tinted box with an icon tile, a title and subtitle, and a switch.
#include "app/ui/settings/security_setting_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/settings/security_row_metrics.h"

namespace ui {

using namespace security_row;

namespace {

// The icon square on the quiet fill.
class IconTile : public QWidget {
 public:
  IconTile(const QString& icon, const RowMetrics& m, QWidget* parent)
      : QWidget(parent), icon_(icon), m_(m) {
    // The tile is a fixed square of the metrics' tile size, 30 dense or 36 full; the metrics are
    // held by value.
    setFixedSize(m.tile, m.tile);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mutedSurface(this));
    p.drawRoundedRect(QRectF(rect()), m_.tileRadius, m_.tileRadius);
    // Centres the icon in the tile: a dense tile of 30 with a 17 icon gives an inset of 6.5 on
    // every side.
    const qreal inset = (m_.tile - m_.icon) / 2.0;
    paintIcon(p, QRectF(inset, inset, m_.icon, m_.icon), icon_, mutedText(this));
  }

 private:
  QString icon_;
  RowMetrics m_;
};

}  // namespace

// Each flip is undone before it is reported, so the switch only shows a new state when the owner
// builds it again with another value.
void bindSwitch(AnimatedSwitch* toggle, bool value, std::function<void(bool)> onChanged) {
  toggle->setValue(value);
  // The switch is the connection's context, so the connection ends when the switch is destroyed.
  QObject::connect(toggle, &AnimatedSwitch::toggled, toggle,
                   [toggle, value, onChanged = std::move(onChanged)](bool on) {
                     toggle->setValue(value);
                     // A copy: the callback may rebuild the screen that holds this switch.
                     const auto report = onChanged;
                     // With no callback, the flip is simply undone and nothing is reported.
                     if (report) report(on);
                   });
}

SecuritySettingRow::SecuritySettingRow(const QString& icon, const QString& title,
                                       const QString& subtitle, bool value,
                                       std::function<void(bool)> onChanged, bool dense,
                                       QWidget* parent)
    : QWidget(parent), value_(value), dense_(dense) {
  const RowMetrics& m = metrics(dense);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m.padding, m.padding, m.padding, m.padding);
  row->setSpacing(m.gap);
  // Tile and switch align to the top, so a subtitle that wraps grows the row downward without
  // moving them.
  row->addWidget(new IconTile(icon, m, this), 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new ElidedLabel(title, this);
  QFont f = textFont(dense ? TextRole::titleSmall : TextRole::titleMedium);
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  texts->addWidget(heading);
  auto* sub = new ClampedLabel(subtitle, dense ? kDenseSubtitleLines : kFullSubtitleLines, this);
  sub->setFont(textFont(TextRole::bodySmall));
  sub->setMuted(true);
  texts->addWidget(sub);
  // Stretch 1 gives the text column all spare width.
  row->addLayout(texts, 1);

  switch_ = new AnimatedSwitch(this);
  switch_->setScale(m.switchScale);
  // Fixed at its scaled hint, so the layout never stretches the switch.
  switch_->setFixedSize(switch_->sizeHint());
  switch_->setAccessibleName(title);
  row->addWidget(switch_, 0, Qt::AlignTop);
  // value_ keeps the value handed in; flips never change it.
  bindSwitch(switch_, value, std::move(onChanged));
}

void SecuritySettingRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(mutedSurface(this));
  // 14 for dense rows, 18 for full ones.
  const qreal radius = metrics(dense_).radius;
  p.drawRoundedRect(QRectF(rect()), radius, radius);
}

}  // namespace ui
