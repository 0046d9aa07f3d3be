// The server row: flag, name, check and subtitle, and its hover, press and focus looks.
#include "app/ui/locations/server_tile.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/locations/server_view_parts.h"
#include "app/ui/foundation/country_flag_badge.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/locations/exact_server_toggle.h"
#include "app/ui/locations/glyph.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui {

using namespace server_view;

// The tap handler is moved into the clicked connection, and a given trailing pill becomes a child
// of this row. Selection, name and check are fixed by the arguments at construction.
ServerTile::ServerTile(const VpnServer& server, bool selected, std::function<void()> onTap,
                       bool compact, ExactServerToggle* trailing, QWidget* parent)
    : ChoiceButton(parent), compact_(compact), trailing_(trailing) {
  setSelected(selected);
  // The profile id in the object name gives each row a distinct name, so two rows with the same
  // display name can still be told apart.
  setObjectName(QStringLiteral("marlune-location-row-") + server.profile().id());
  setText(server.displayName());
  // A name cut short on screen is read in full here.
  setToolTip(server.displayName());
  setAccessibleName(server.displayName());
  setCursor(Qt::PointingHandCursor);
  // Tab-only focus: a mouse click on a row leaves focus where it was, for example in the search
  // field.
  setFocusPolicy(kTapFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 52 when compact, 60 otherwise. It uses the same heightFor that lists call to lay out rows
  // before any tile exists, so the two heights cannot drift apart.
  setFixedHeight(heightFor(compact));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(compact ? 10 : 12, 0, compact ? 8 : 12, 0);
  row->setSpacing(compact ? 10 : 12);
  auto* flag = new CountryFlagBadge(server.profile().country(), server.profile().flagEmoji(),
                                    flagSize(compact), kFlagRadius, this);
  // The flag and both labels let mouse events through, so presses, hover and clicks all reach the
  // button itself.
  flag->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(flag, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  auto* name = new ElidedLabel(server.displayName(), this);
  name->setObjectName(QStringLiteral("marlune-location-name"));
  name->setFont(compact ? boldFont(TextRole::titleSmall) : textFont(TextRole::titleSmall));
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->addWidget(name, 0);
  // The check glyph exists only on a row built as selected. Nothing in this class adds or removes
  // it later.
  if (selected) {
    auto* check = new Glyph(
        QStringLiteral("check"), 16, [](const QWidget* w) { return colorsOf(w).locationSelected; },
        this);
    check->setObjectName(QStringLiteral("marlune-location-check"));
    top->addWidget(check, 0, Qt::AlignVCenter);
  }
  top->addStretch(1);
  texts->addLayout(top);
  // In the narrow column the pill shares the second line with the subtitle, so the name keeps
  // the row's full width and the subtitle is what gets shorter.
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(6);
  auto* subtitle = new ElidedLabel(server.subtitle(), this);
  subtitle->setObjectName(QStringLiteral("marlune-location-subtitle"));
  subtitle->setFont(textFont(TextRole::bodySmall));
  subtitle->setMuted(true);
  subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The subtitle takes stretch 1, so in compact mode the pill keeps its size and the subtitle
  // elides into the width that is left.
  bottom->addWidget(subtitle, 1);
  // The pill is reparented in both layouts so it is owned by, and destroyed with, this row.
  if (trailing_) trailing_->setParent(this);
  if (trailing_ && compact) bottom->addWidget(trailing_, 0, Qt::AlignVCenter);
  texts->addLayout(bottom);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  // In the wide layout the pill sits at the row's end, after the text column, instead of on the
  // second line.
  if (trailing_ && !compact) row->addWidget(trailing_, 0, Qt::AlignVCenter);
  // A null onTap makes the click do nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

int ServerTile::heightFor(bool compact) { return compact ? 52 : 60; }

// The width comes from the layout's content, and the height is always the fixed row height.
QSize ServerTile::sizeHint() const { return {layout()->sizeHint().width(), heightFor(compact_)}; }

void ServerTile::setHovered(bool hovered) {
  // An unchanged hover state returns early, so repeated enter or leave events cause no repaint.
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  update();
}

void ServerTile::enterEvent(QEnterEvent* event) {
  setHovered(true);
  ChoiceButton::enterEvent(event);
}

void ServerTile::leaveEvent(QEvent* event) {
  setHovered(false);
  ChoiceButton::leaveEvent(event);
}

// Layers are drawn in order. First a selected tint with an outline, or else a hover fill with a
// border. Then a press or focus wash on top. Last, the ring for keyboard focus.
void ServerTile::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  const QColor kSelectionAccent = t.locationSelected;
  const bool dark = brightnessOf(this) == Brightness::dark;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px outline on whole pixels inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal r = tileRadius(compact_);
  if (selected()) {
    // The selected tint is stronger on dark themes: alpha 0.13 against 0.06 on light.
    p.setBrush(withAlpha(kSelectionAccent, dark ? kSelectedFillDark : kSelectedFillLight));
    p.setPen(QPen(kSelectionAccent, 1));
    p.drawRoundedRect(box, r, r);
  } else if (hovered_) {
    p.setBrush(t.locationHover);
    p.setPen(QPen(t.border, 1));
    p.drawRoundedRect(box, r, r);
  }
  if (isDown() || hasFocus()) {
    p.setPen(Qt::NoPen);
    // When the row is pressed and focused at once, the press alpha of 0.08 is used rather than the
    // focus alpha of 0.05.
    p.setBrush(withAlpha(kSelectionAccent, isDown() ? kPressFill : kFocusFill));
    p.drawRoundedRect(box, r, r);
  }
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), r);
}

}  // namespace ui
