// The list's focus effect: the child fills it and the outline lies above without taking clicks.
#include "app/ui/locations/server_list_focus_effect.h"

#include <QVBoxLayout>

#include "app/ui/locations/reveal_outline.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui::server_view {

// The child fills the widget with no margins. The outline strength follows the fade's value from 0
// to 1.
ServerListFocusEffect::ServerListFocusEffect(QWidget* child, QWidget* parent)
    : QWidget(parent), outline_(new RevealOutline(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  fade_.setDuration(kHighlightFadeMs);
  fade_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { outline_->setStrength(v.toReal()); });
  finishWhenHidden(this, &fade_);
  // The child is added to the layout after the outline is created and so stacks above it; raising
  // the outline puts it back on top.
  outline_->raise();
}

void ServerListFocusEffect::setHighlighted(bool on) {
  const qreal target = on ? 1 : 0;
  // Returns early when a fade is already heading to the same target, so repeated calls do not
  // restart it.
  if (fade_.endValue().isValid() && fade_.endValue().toReal() == target) return;
  // Starts from the current value, or 0 before any run. For example, if the fade is at 0.4 on the
  // way in, switching off fades from 0.4 down to 0 with no jump.
  const qreal from = fade_.currentValue().isValid() ? fade_.currentValue().toReal() : 0;
  fade_.stop();
  fade_.setStartValue(from);
  fade_.setEndValue(target);
  fade_.start();
}

void ServerListFocusEffect::resizeEvent(QResizeEvent*) {
  // The outline covers the whole widget and is raised again above the child.
  outline_->setGeometry(rect());
  outline_->raise();
}

}  // namespace ui::server_view
