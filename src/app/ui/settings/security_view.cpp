/*
 * Defines the fixed DNS threat list, the switch row and the panel that stacks one row per threat
 * under a heading. ThreatPanel walks threatToggleList in order, skips family when it is
 * unsupported, starts each row from the values map and wraps each row's callback so it reports the
 * threat key with the flipped state. Each row paints its tinted box and icon tile from the dense
 * or full metrics. bindSwitch undoes every flip as it reports it, so neither the rows nor the
 * panel keep a changed value: it shows only when the owner builds the panel again with saved
 * values.
 */
#include "app/ui/settings/security_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// Dense rows sit on the settings page; the full size is for a panel of its own.
struct RowMetrics {
  int tile;
  int icon;
  int radius;
  int tileRadius;
  int padding;
  int gap;
  qreal switchScale;
};
// Dense: tile 30, icon 17, radius 14, tile radius 9, padding 10, gap 10, switch at 0.82 of its
// size.
constexpr RowMetrics kDenseRow{30, 17, 14, 9, 10, 10, 0.82};
constexpr RowMetrics kFullRow{36, 20, 18, 11, 14, 12, 1.0};
constexpr int kDenseRowGap = 8;
constexpr int kFullRowGap = 10;
constexpr int kDenseSubtitleLines = 2;
// Enough for any subtitle: the full-size rows never cut it.
constexpr int kFullSubtitleLines = 50;

const RowMetrics& metrics(bool dense) { return dense ? kDenseRow : kFullRow; }

// The icon square on the quiet fill.
class IconTile : public QWidget {
 public:
  IconTile(const QString& icon, const RowMetrics& m, QWidget* parent)
      : QWidget(parent), icon_(icon), m_(m) {
    setFixedSize(m.tile, m.tile);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mutedSurface(this));
    p.drawRoundedRect(QRectF(rect()), m_.tileRadius, m_.tileRadius);
    const qreal inset = (m_.tile - m_.icon) / 2.0;
    // Full tiles centre a 20 icon in 36, an inset of 8; dense ones centre 17 in 30, an inset of
    // 6.5.
    paintIcon(p, QRectF(inset, inset, m_.icon, m_.icon), icon_, mutedText(this));
  }

 private:
  QString icon_;
  RowMetrics m_;
};

}  // namespace

void bindSwitch(AnimatedSwitch* toggle, bool value, std::function<void(bool)> onChanged) {
  toggle->setValue(value);
  QObject::connect(toggle, &AnimatedSwitch::toggled, toggle,
                   [toggle, value, onChanged = std::move(onChanged)](bool on) {
                     // Puts the switch back to the handed value before the callback runs, so
                     // whatever the callback rebuilds is what ends up shown.
                     toggle->setValue(value);
                     // A copy: the callback may rebuild the screen that holds this switch.
                     const auto report = onChanged;
                     if (report) report(on);
                   });
}

const std::vector<ThreatToggle>& threatToggleList() {
  // Built on first call and kept for the program's life; the entry order is the order the rows
  // appear in, and each key is what the panel reports on a flip.
  static const std::vector<ThreatToggle> list{
      {QStringLiteral("tracker"), QStringLiteral("visibility_off"),
       QStringLiteral("Tracker blocker"),
       QStringLiteral("Stop third-party trackers across the web.")},
      {QStringLiteral("malware"), QStringLiteral("security"), QStringLiteral("Malware shield"),
       QStringLiteral("Block known malicious domains.")},
      {QStringLiteral("ads"), QStringLiteral("public"), QStringLiteral("Ad blocker"),
       QStringLiteral("Filter ads at the DNS layer.")},
      {QStringLiteral("leak"), QStringLiteral("show_chart"), QStringLiteral("DNS leak protection"),
       QStringLiteral("Force DNS through the VPN tunnel.")},
      {QStringLiteral("family"), QStringLiteral("family_restroom"), QStringLiteral("Family filter"),
       QStringLiteral("Filter adult and family-unsafe domains.")},
  };
  return list;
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
  // The icon tile and the switch stay at the top of a row whose subtitle wraps.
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
  row->addLayout(texts, 1);

  switch_ = new AnimatedSwitch(this);
  switch_->setScale(m.switchScale);
  switch_->setFixedSize(switch_->sizeHint());
  switch_->setAccessibleName(title);
  row->addWidget(switch_, 0, Qt::AlignTop);
  bindSwitch(switch_, value, std::move(onChanged));
}

void SecuritySettingRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(mutedSurface(this));
  const qreal radius = metrics(dense_).radius;
  p.drawRoundedRect(QRectF(rect()), radius, radius);
}

ThreatPanel::ThreatPanel(const ThreatToggleValues& threatToggles, bool familyFilterSupported,
                         bool dense, bool framed,
                         std::function<void(const QString&, bool)> onChanged, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-threat-panel"));
  // Rows go into a bare column first, so the same column can sit in this panel's layout directly
  // or inside a Panel card.
  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dense ? kDenseRowGap : kFullRowGap);
  auto* heading = new QLabel(QStringLiteral("Threat protection"), column);
  heading->setTextFormat(Qt::PlainText);
  QFont f = textFont(dense ? TextRole::titleSmall : TextRole::titleMedium);
  f.setWeight(QFont::Bold);
  heading->setFont(f);
  rows->addWidget(heading);
  for (const ThreatToggle& toggle : threatToggleList()) {
    // An unsupported family filter gets no row, and any family value in the map goes unused.
    if (toggle.key == QStringLiteral("family") && !familyFilterSupported) continue;
    // A key missing from the map starts the row off.
    auto* row = new SecuritySettingRow(
        toggle.icon, toggle.title, toggle.subtitle, threatToggles.value(toggle.key, false),
        [onChanged, key = toggle.key](bool value) {
          if (onChanged) onChanged(key, value);
        },
        dense, column);
    row->setObjectName(QStringLiteral("marlune-threat-") + toggle.key);
    // Named, so a rebuild gives focus back to it.
    row->toggle()->setObjectName(QStringLiteral("marlune-threat-") + toggle.key +
                                 QStringLiteral("-switch"));
    rows->addWidget(row);
    // The rows are owned by Qt through the column; rows_ only points at them.
    rows_.push_back(row);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (framed) {
    // Framed panels wrap the column in a card with 18-pixel margins on every side.
    layout->addWidget(new Panel(column, QMargins(18, 18, 18, 18), 24, this));
  } else {
    layout->addWidget(column);
  }
}

}  // namespace ui
