// A category chip of the location browser. Used by the category strip alone.
#pragma once

#include <QPainter>
#include <functional>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/server_view_parts.h"
#include "app/ui/foundation/choice_button.h"

namespace ui::server_view {

// A checkable pill for one category. Being checked, the "selected" property and the bold label all
// change together through setSelected.
class ServerCategoryChip : public ChoiceButton {
 public:
  ServerCategoryChip(const QString& label, bool compact, std::function<void()> onTap,
                     QWidget* parent = nullptr)
      : ChoiceButton(parent), compact_(compact) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(kTapFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }
  // Returns early when the checked state already matches. Otherwise it updates the checked state
  // and the "selected" property, then asks for new geometry, because the bold label changes the
  // width.
  void setSelected(bool selected) {
    if (isChecked() == selected) return;
    setChecked(selected);
    setProperty("selected", selected);
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(labelFont());
    // The width is the label plus 24 (compact) or 28. A 40-pixel compact label gives 64 by 28.
    return {fm.horizontalAdvance(text()) + (compact_ ? 24 : 28), compact_ ? 28 : 32};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    const bool dark = brightnessOf(this) == Brightness::dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected()) {
      p.setBrush(withAlpha(t.accent, dark ? 0.22 : 0.12));
      p.setPen(QPen(t.accent, 1));
    } else {
      // An unselected chip brightens on hover; a selected one keeps its accent fill.
      p.setBrush(underMouse() ? t.surfaceContainerHighest : t.mutedSurface);
      p.setPen(QPen(t.border, 1));
    }
    // A radius of half the height turns the rounded rectangle into a pill.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), height() / 2.0);
    p.setFont(labelFont());
    p.setPen(selected() ? t.text : t.mutedText);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  // Bold only when selected. Both sizeHint and paintEvent use this font, so the measured width
  // matches the painted text.
  QFont labelFont() const {
    QFont f = textFont(compact_ ? TextRole::labelMedium : TextRole::labelLarge);
    if (selected()) f.setWeight(QFont::Bold);
    return f;
  }
  bool compact_;
};

}  // namespace ui::server_view
