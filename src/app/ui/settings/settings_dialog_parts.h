// The title, width and height rule the settings page's dialogs share; nothing else uses them.
#pragma once

#include <QLabel>
#include <QLayout>
#include <QString>
#include <QWidget>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui::settings_dialog {

// Dialog content is held to this width.
constexpr int kDialogContentWidth = 460;

inline QLabel* dialogTitle(const QString& text, QWidget* parent) {
  auto* title = plainLabel(text, TextRole::titleLarge, parent, {.wrap = true});
  QFont f = title->font();
  f.setWeight(QFont::Bold);
  title->setFont(f);
  return title;
}

inline int heightFor(const QWidget* w, int width) {
  return w->layout()->hasHeightForWidth() ? w->layout()->heightForWidth(width)
                                          : w->layout()->sizeHint().height();
}

}  // namespace ui::settings_dialog
