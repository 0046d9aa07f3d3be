// A settings card: a bold title, a muted description, a divider, then the content.
#pragma once

#include "app/ui/foundation/panel.h"

namespace ui {

// A settings card: a bold title, a muted description, a divider, then the content.
class SettingsSection : public Panel {
  Q_OBJECT
 public:
  SettingsSection(const QString& title, const QString& description, QWidget* child,
                  QWidget* parent = nullptr);
};

}  // namespace ui
