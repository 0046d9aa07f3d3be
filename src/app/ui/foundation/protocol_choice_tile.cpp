// The tile's texts, its check circle and its painting.
#include "app/ui/foundation/protocol_choice_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/access_tier_badge.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// Labels inside a tappable tile let the tile take the clicks.
void passClicksThrough(QWidget* root) {
  // findChildren is recursive, so nested children count too: the badge, both labels and the
  // indicator.
  for (QWidget* w : root->findChildren<QWidget*>())
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The check in a filled accent circle, or an empty circle outline.
class ChoiceIndicator : public QWidget {
 public:
  // Holds no state of its own: it reads the owner's isChecked at each paint.
  ChoiceIndicator(const QAbstractButton* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset keeps the antialiased edge inside the 24 px box.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (owner_->isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(t.accent);
      p.drawEllipse(r);
      // The check gets a further 4 px inset, an icon box of 24 - 2 - 8 = 14 px.
      paintIcon(p, r.adjusted(4, 4, -4, -4), QStringLiteral("check"), t.onPrimary);
    } else {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(t.mutedText, 1.6));
      // The outline is inset one more pixel to a 20 px circle, so the 1.6 px pen stays within the
      // box.
      p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
  }

 private:
  const QAbstractButton* owner_;
};

}  // namespace

ProtocolChoiceTile::ProtocolChoiceTile(bool selected, const QString& label,
                                       std::optional<QString> subtitle,
                                       std::optional<QString> badge, std::function<void()> onTap,
                                       QWidget* parent)
    : ChoiceButton(parent) {
  setSelected(selected);
  // The label is appended, so tiles with different labels get distinct object names.
  setObjectName(QStringLiteral("marlune-protocol-") + label);
  // The button text is never painted here, because paintEvent draws only the box; the name label
  // shows it instead.
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  auto* name = new ElidedLabel(label, this);
  QFont f = textFont(TextRole::titleSmall);
  f.setWeight(QFont::Bold);
  name->setFont(f);
  top->addWidget(name, 0);
  // An optional badge sits right after the name, and the stretch keeps the pair at the left.
  if (badge) top->addWidget(new AccessTierBadge(*badge, this), 0, Qt::AlignVCenter);
  top->addStretch(1);
  texts->addLayout(top);
  if (subtitle) {
    auto* sub = new ElidedLabel(*subtitle, this);
    sub->setFont(textFont(TextRole::bodySmall));
    sub->setMuted(true);
    sub->setObjectName(QStringLiteral("marlune-protocol-subtitle"));
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  row->addWidget(new ChoiceIndicator(this, this), 0, Qt::AlignVCenter);
  // Runs after every child is built, so all of them pass clicks to the tile; a child added later
  // would not.
  passClicksThrough(this);
  // An empty onTap is skipped, so a click on a tile without a handler does nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// Taken from the row layout: the texts and indicator plus the 12 px top and bottom margins set the
// height.
QSize ProtocolChoiceTile::sizeHint() const { return layout()->sizeHint(); }

void ProtocolChoiceTile::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool chosen = selected();
  QColor fill = chosen ? t.accent : t.mutedSurface;
  // Selected: the accent at 22% opacity in the dark theme and 10% in the light one. Unselected:
  // the muted surface, unchanged.
  if (chosen) fill.setAlphaF(brightnessOf(this) == Brightness::dark ? 0.22 : 0.10);
  QColor edge = chosen ? t.accent : t.border;
  if (chosen) edge.setAlphaF(0.6);
  p.setBrush(fill);
  p.setPen(QPen(edge, 1));
  p.drawRoundedRect(box, 16, 16);
  // The focus ring goes on top, over the full rect, with the same 16 px radius as the box.
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), 16);
}

}  // namespace ui
