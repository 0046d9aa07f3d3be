// The card's layout, its tone's colours and its painting, with the DNS chips only it shows.
#include "app/ui/dashboard/stat_card_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/flow_layout.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

using namespace dashboard;

// One DNS feature: green when on, quiet when off.
class DnsFeatureChip : public QWidget {
 public:
  // The chip keeps its own copy of the feature status. A changed list reaches the card only
  // because set() deletes the old chips and builds new ones.
  DnsFeatureChip(const home::DnsFeatureStatus& feature, QWidget* parent)
      : QWidget(parent), feature_(feature) {
    setObjectName(QStringLiteral("marlune-dns-chip-") + feature.label);
    setFont(boldFont(TextRole::labelSmall));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses pass through the chip to the widgets behind it, so a tap on a chip acts like a tap
    // on the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool enabled() const { return feature_.enabled; }
  // The width is the label's advance plus 18 px of padding, and the height is the font height plus
  // 8. For example, a 40 px label in a 16 px font gives 58×24. The Fixed size policy keeps the
  // flow layout from stretching it.
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(feature_.label) + 18, fm.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(feature_.enabled ? t.dnsChipFill : t.mutedSurface);
    // A corner radius of half the height turns both ends into semicircles, making a pill.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(feature_.enabled ? t.dnsChipText : t.mutedText);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, feature_.label);
  }

 private:
  home::DnsFeatureStatus feature_;
};

}  // namespace

// The icon box and the arrow are empty placeholders. paintEvent reads their geometry to draw the
// icon, its backing square and the chevron in place.
StatCardWidget::StatCardWidget(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(kStatCardHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  iconBox_ = new QWidget(this);
  iconBox_->setFixedSize(30, 30);
  top->addWidget(iconBox_);
  label_ = new ElidedLabel(QString(), this);
  label_->setObjectName(QStringLiteral("marlune-stat-label"));
  top->addWidget(label_, 1);
  arrow_ = new QWidget(this);
  arrow_->setFixedSize(18, 18);
  top->addWidget(arrow_);
  column->addLayout(top);
  // The stretch pushes the value or the chips to the bottom of the card, whatever its height.
  column->addStretch(1);
  value_ = new ElidedLabel(QString(), this);
  value_->setObjectName(QStringLiteral("marlune-stat-value"));
  value_->setFont(boldFont(TextRole::titleMedium));
  column->addWidget(value_);
  chips_ = new QWidget(this);
  chips_->setObjectName(QStringLiteral("marlune-dns-chips"));
  new FlowLayout(chips_, 6, 6);
  chips_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chips_);
  // These children ignore the mouse, so presses land on the card itself. The chips do the same for
  // themselves.
  for (QWidget* w : {static_cast<QWidget*>(iconBox_), static_cast<QWidget*>(label_),
                     static_cast<QWidget*>(arrow_), static_cast<QWidget*>(value_)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void StatCardWidget::set(const StatItem& item) {
  // The early return applies only once the card has been built. A default item_ could equal the
  // first item and would otherwise leave the card unstyled and empty.
  if (built_ && item == item_) return;
  // Chips are rebuilt only when their list differs, or on the first call. A value-only update
  // keeps the existing chip widgets.
  const bool chipsChanged = item.chips != item_.chips || !built_;
  item_ = item;
  built_ = true;
  setObjectName(QStringLiteral("marlune-stat-") + item.label);
  QFont f = textFont(TextRole::labelMedium);
  f.setWeight(item.tone == StatTone::neutral ? QFont::Medium : QFont::Bold);
  label_->setFont(f);
  value_->setText(item.value);
  arrow_->setVisible(item.tappable);
  const bool hasChips = !item.chips.empty();
  // A card shows either its value or its chips, never both. With chips, the value text moves to
  // the tooltip.
  value_->setVisible(!hasChips);
  chips_->setVisible(hasChips);
  chips_->setToolTip(hasChips ? item.value : QString());
  if (chipsChanged) {
    // takeAt(0) returns null once the layout is empty, which ends the loop. Both the chip widget
    // and its layout item are deleted.
    while (QLayoutItem* old = chips_->layout()->takeAt(0)) {
      delete old->widget();
      delete old;
    }
    for (const auto& chip : item.chips)
      chips_->layout()->addWidget(new DnsFeatureChip(chip, chips_));
  }
  // The label depends on width and item_, and the ink depends on the tone, so both are refreshed
  // after item_ changes.
  syncLabel();
  syncInk();
  update();
}


// Tight mode trims only the top and bottom padding (10 instead of 14) and the spacing (4 instead
// of 10); the side margins stay at 14. updateGeometry lets the parent pick up the new sizeHint
// height.
void StatCardWidget::setTight(bool tight) {
  height_ = tight ? kTightStatCardHeight : kStatCardHeight;
  const int pad = tight ? 10 : 14;
  layout()->setContentsMargins(14, pad, 14, pad);
  layout()->setSpacing(tight ? 4 : 10);
  setMinimumHeight(height_);
  updateGeometry();
}

void StatCardWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only the labels hold colours set ahead of time. The painted parts read the theme at paint time
  // anyway.
  if (isThemeChange(event)) syncInk();
}

void StatCardWidget::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  const bool dark = isDark(this);
  // statToneColors gives no value for a neutral tone. The card then inks with the item's accent, a
  // pointer to a ColorTable member looked up in the current theme.
  const auto tone = statToneColors(item_.tone, brightnessOf(this));
  const QColor ink = tone ? tone->tone : t.*item_.accent;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px border on whole pixels, so it is not clipped at the
  // widget's edges.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (tone) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, tone->tint);
    // On dark the gradient fades to a faint wash of the tone; on light it fades to the plain
    // surface.
    g.setColorAt(1, dark ? withAlpha(tone->tone, 0.08) : t.surface);
    p.setBrush(g);
    p.setPen(QPen(withAlpha(tone->tone, 0.45), 1));
  } else {
    p.setBrush(withAlpha(t.surface, 0.96));
    p.setPen(QPen(t.border, 1));
  }
  p.drawRoundedRect(r, kCardRadius, kCardRadius);
  const QRectF box = QRectF(iconBox_->geometry());
  p.setPen(Qt::NoPen);
  // The icon's backing square is the ink at low alpha, stronger on dark so it still shows.
  p.setBrush(withAlpha(ink, dark ? 0.22 : 0.12));
  p.drawRoundedRect(box, 9, 9);
  // The 6 px inset draws an 18 px icon inside the 30 px box.
  paintIcon(p, box.adjusted(6, 6, -6, -6), item_.icon, ink);
  if (item_.tappable) {
    paintIcon(p, QRectF(arrow_->geometry()), QStringLiteral("expand_more"), t.mutedText);
  }
}

// statCardLabel picks the label text for the current width. resizeEvent calls this again so the
// text follows the width.
void StatCardWidget::syncLabel() { label_->setText(statCardLabel(item_.label, width())); }

void StatCardWidget::syncInk() {
  const ColorTable& t = colorsOf(this);
  const auto tone = statToneColors(item_.tone, brightnessOf(this));
  label_->setColor(tone ? tone->tone : t.mutedText);
  value_->setColor(tone ? t.tonedValue : t.text);
}

}  // namespace ui
