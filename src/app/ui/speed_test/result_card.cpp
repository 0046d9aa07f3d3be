// The result card: label, value and icon on a shadowed panel that follows the theme.
#include "app/ui/speed_test/result_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/speed_test/speed_test_parts.h"

namespace ui {

using namespace speed_test_view;

namespace {

constexpr int kResultCardRadius = 16;

}  // namespace

ResultCard::ResultCard(const QString& label, const QString& value, const QString& icon,
                       const QColor& color, bool compact, QWidget* parent)
    : QWidget(parent), label_(label), icon_(icon), color_(color), compact_(compact) {
  // The name is built from the label, so "Ping" gives "marlune-result-Ping".
  setObjectName(QStringLiteral("marlune-result-") + label);
  auto* inner = bare();
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  // The fonts of both texts are set in restyle, not here, because they depend on compact_.
  labelText_ = plainLabel(label, TextRole::labelSmall, inner, {.muted = true});
  valueText_ = new ElidedLabel(value, inner);
  valueText_->setObjectName(QStringLiteral("marlune-result-value"));
  // The stretches above and below centre the label and value vertically beside the icon.
  texts->addStretch(1);
  texts->addWidget(labelText_);
  texts->addWidget(valueText_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  iconLabel_ = new QLabel(inner);
  row->addWidget(iconLabel_, 0, Qt::AlignVCenter);
  // The panel gets no insets here; restyle sets them together with the shadow reach.
  panel_ = new Panel(inner, {}, kResultCardRadius, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
  // restyle sets the icon pixmap, fonts and insets that depend on compact_, so it must run once
  // the child widgets exist.
  restyle();
}

QString ResultCard::value() const { return valueText_->text(); }

void ResultCard::setValue(const QString& value) { valueText_->setText(value); }

// Returning early on an unchanged mode avoids redrawing the pixmap and resetting fonts each time
// the grid places the cards.
void ResultCard::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  restyle();
}

// The panel's cardRect is in the panel's own coordinates. Shifting it by the panel's position
// gives the card within this widget.
QRect ResultCard::cardRect() const { return panel_->cardRect().translated(panel_->pos()); }

QMargins ResultCard::shadowReach() const { return reachOf(panel_); }

void ResultCard::changeEvent(QEvent* event) {
  // The icon pixmap is tinted when it is drawn, so a style or palette change has to render it
  // again.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

void ResultCard::restyle() {
  const int iconSize = compact_ ? 16 : 18;
  iconLabel_->setPixmap(iconPixmap(icon_, iconSize, color_, devicePixelRatioF()));
  iconLabel_->setFixedSize(iconSize, iconSize);
  labelText_->setFont(spaced(TextRole::labelSmall, 0.8, compact_ ? 10 : 0));
  valueText_->setFont(textFont(compact_ ? TextRole::titleMedium : TextRole::headlineSmall));
  // The base insets are reset on each call before the next step adds the reach. Because of that,
  // repeated restyles never add the reach twice.
  panel_->layout()->setContentsMargins(compact_ ? QMargins(14, 8, 14, 8)
                                                : QMargins(16, 14, 16, 14));
  // The panel adds its shadow's reach to the insets it was given.
  panel_->layout()->setContentsMargins(panel_->layout()->contentsMargins() + reachOf(panel_));
}

}  // namespace ui
