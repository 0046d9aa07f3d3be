// The icon and accent colour a help category's icon name stands for, and the category lookup.
#pragma once

#include <QColor>
#include <QString>

#include "app/api/help_center/help_center_content.h"

namespace ui {

struct ColorTable;

// The article's hues (step numbers, bullets, callouts, links, category icons) read the same in
// both brightnesses, so views built before they are themed take them from the light table.
const ColorTable& helpHues();

// Icon and accent colour for a category's icon name; unknown names get the help icon in slate.
QString helpIcon(const QString& name);
QColor helpColor(const QString& name);

// The first category of `content` with this id, if any.
const HelpCenterCategory* findHelpCategory(const HelpCenterContent& content, const QString& id);

}  // namespace ui
