// The location browser's Auto row. Used by the browser alone.
#pragma once

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/glyph.h"
#include "app/ui/locations/server_view_parts.h"
#include "app/ui/foundation/elided_label.h"

namespace ui::server_view {

// Checked while Auto is the selection.
class AutoLocationTile : public ChoiceButton {
 public:
  // The compact flag picks every size in the tile: its height, the margins, the spacing and the
  // bolt size.
  AutoLocationTile(bool compact, std::function<void()> onTap, QWidget* parent = nullptr)
      : ChoiceButton(parent), compact_(compact) {
    setObjectName(QStringLiteral("marlune-location-auto"));
    setText(QStringLiteral("Auto"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(kTapFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Compact tiles are 56 pixels high and regular tiles 64.
    setFixedHeight(compact ? 56 : 64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 10 : 12, 0, compact ? 10 : 14, 0);
    row->setSpacing(compact ? 10 : 12);
    auto* bolt = new Glyph(QStringLiteral("bolt"), compact ? 20 : 22, primaryOf, this);
    row->addWidget(bolt, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // This stretch and the one after the subtitle centre the two text lines vertically.
    texts->addStretch(1);
    auto* title = new ElidedLabel(QStringLiteral("Auto"), this);
    title->setFont(boldFont(TextRole::titleSmall));
    texts->addWidget(title);
    subtitle_ = new ElidedLabel(QString(), this);
    subtitle_->setMuted(true);
    subtitle_->setObjectName(QStringLiteral("marlune-location-auto-subtitle"));
    subtitle_->setFont(textFont(TextRole::bodySmall));
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    check_ = new Glyph(QStringLiteral("check_circle"), 20, primaryOf, this);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    // Makes each child created above ignore the mouse, so presses on the icon or labels reach the
    // tile itself as a button.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }

  // The browser calls this on every rebuild. The check glyph shows only while the tile is
  // selected. The subtitle names the Auto server when one is given, and shows a fixed prompt when
  // none is.
  void set(bool selected, const std::optional<QString>& autoServerName) {
    setSelected(selected);
    check_->setVisible(selected);
    subtitle_->setText(autoServerName ? QStringLiteral("Fastest right now: ") + *autoServerName
                                      : QStringLiteral("Let Marlune choose the fastest location"));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A selected tile uses a 1.6 pen. The box is inset by half the pen width, 0.8 on each side, so
    // the stroke stays inside the widget.
    const qreal width = selected() ? 1.6 : 1.0;
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const bool dark = brightnessOf(this) == Brightness::dark;
    QColor fill = selected() ? withAlpha(t.primary, dark ? 0.16 : 0.07) : QColor(Qt::transparent);
    // While the tile is pressed, a 12% primary fill replaces both the selected fill and the
    // transparent fill.
    if (isDown()) fill = withAlpha(t.primary, 0.12);
    p.setBrush(fill);
    p.setPen(QPen(selected() ? t.primary : withAlpha(t.divider, 0.4), width));
    // The corner radius is the shared tile radius plus 2. The focus ring below uses the same
    // radius so that it matches the border.
    const qreal r = tileRadius(compact_) + 2;
    p.drawRoundedRect(box, r, r);
    // The focus ring is drawn last, over the border, and only when hasKeyboardFocus reports
    // keyboard focus.
    if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), r);
  }

 private:
  bool compact_;
  ElidedLabel* subtitle_;
  Glyph* check_;
};

}  // namespace ui::server_view
