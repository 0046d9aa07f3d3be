// One protocol option of the protocol sheet: a label, a tier pill, a subtitle and a check.
#pragma once

#include <functional>
#include <optional>

#include "app/ui/foundation/choice_button.h"

namespace ui {

// A protocol option row ("marlune-protocol-<label>"): bold label with an optional tier pill,
// an optional muted subtitle, and a check in an accent circle when selected.
class ProtocolChoiceTile : public ChoiceButton {
  Q_OBJECT
 public:
  ProtocolChoiceTile(bool selected, const QString& label, std::optional<QString> subtitle,
                     std::optional<QString> badge, std::function<void()> onTap,
                     QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace ui
