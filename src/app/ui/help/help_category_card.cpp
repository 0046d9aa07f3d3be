// The category card: icon tile, title and count on a shadowed card; only the card takes clicks.
#include "app/ui/help/help_category_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/glyph.h"
#include "app/ui/help/help_look.h"
#include "app/ui/help/help_page_metrics.h"
#include "app/ui/help/icon_tile.h"
#include "app/ui/help/text_block.h"

namespace ui {

using namespace help_page;

// The inner row holds the icon tile, a title-and-count column with equal stretch above and below
// so the pair sits vertically centred, and the hidden check. A Panel with insets of 12 and 8 and
// corners of 18 wraps the row and fills the widget. Children ignore the mouse so presses reach the
// button, where hitButton limits them to the card.
HelpCategoryCard::HelpCategoryCard(const HelpCenterCategory& category, int articleCount,
                                   std::function<void()> onTap, QWidget* parent)
    : ChoiceButton(parent), id_(category.id()), count_(articleCount) {
  setObjectName(QStringLiteral("marlune-help-category-") + category.id());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(category.title());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  const QColor accent = helpColor(category.icon());
  row->addWidget(new IconTile(helpIcon(category.icon()), accent, 36));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* title = new ElidedLabel(category.title());
  QFont tf = textFont(TextRole::titleSmall);
  tf.setWeight(QFont::Bold);
  title->setFont(tf);
  texts->addStretch(1);
  texts->addWidget(title);
  auto* count =
      plainLabel(countText(), TextRole::bodySmall, nullptr, {.wrap = true, .muted = true});
  // Turns wrapping back off after plainLabel set it, so the count stays on one line.
  count->setWordWrap(false);
  texts->addWidget(count);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  check_ = new Glyph(QStringLiteral("check_circle"), 20, accent);
  check_->setObjectName(QStringLiteral("marlune-help-category-check"));
  check_->setVisible(false);
  row->addWidget(check_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new Panel(inner, QMargins(12, 8, 12, 8), 18));
  for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// The singular is used only for exactly one: 1 gives "1 article", 0 gives "0 articles" and 12
// gives "12 articles".
QString HelpCategoryCard::countText() const {
  return QString::number(count_) + (count_ == 1 ? QStringLiteral(" article") : QStringLiteral(" articles"));
}

// Keeps the checked state and the check glyph's visibility together; update repaints the frame.
void HelpCategoryCard::setSelected(bool selected) {
  setChecked(selected);
  check_->setVisible(selected);
  update();
}

// Paints only while keyboard-focused or hovered, 2 pixels outside cardRect. Focus draws the ring
// and returns, so a focused card never shows the hover outline of primary at alpha 0.4.
void HelpCategoryCard::paintEvent(QPaintEvent*) {
  const bool ring = hasKeyboardFocus(this);
  if (!ring && !underMouse()) return;
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF around = QRectF(cardRect()).adjusted(-2, -2, 2, 2);
  if (ring) {
    paintFocusRing(p, this, around, 20);
    return;
  }
  p.setPen(QPen(withAlpha(t.primary, 0.4), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(around, 20, 20);
}

// kCardShadow is taken off each side, leaving the card without its shadow.
QRect HelpCategoryCard::cardRect() const { return rect().marginsRemoved(kCardShadow); }

// Only the card answers a click, not the shadow around it that reaches over its neighbours.
bool HelpCategoryCard::hitButton(const QPoint& pos) const { return cardRect().contains(pos); }

}  // namespace ui
