// The table of help category looks.
#include "app/ui/help/help_look.h"

#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// One row of the look table: a category icon name, the glyph it stands for, and a pointer to the
// ColorTable member holding its accent, read from whichever table is passed in.
struct HelpLook {
  const char* name;
  const char* icon;
  QColor ColorTable::*color;
};

constexpr HelpLook kHelpLooks[] = {
    {"sparkles", "auto_awesome", &ColorTable::violet},
    {"shield_check", "verified_user", &ColorTable::sky},
    {"user", "person", &ColorTable::green},
    {"credit_card", "credit_card", &ColorTable::amber},
    {"lock", "lock", &ColorTable::tertiary},
    {"wrench", "construction", &ColorTable::rose},
    {"fingerprint", "fingerprint", &ColorTable::indigo},
    {"wifi", "wifi", &ColorTable::slate},
    {"book", "menu_book", &ColorTable::slate},
};

// Linear scan comparing names exactly and case-sensitively; the first matching row wins, and an
// unmatched name yields null.
const HelpLook* lookFor(const QString& name) {
  for (const HelpLook& look : kHelpLooks) {
    if (name == QLatin1String(look.name)) return &look;
  }
  return nullptr;
}

}  // namespace

// Always the light table, whatever the current brightness.
const ColorTable& helpHues() { return colors(Brightness::light); }

QString helpIcon(const QString& name) {
  const HelpLook* look = lookFor(name);
  return look ? QString::fromLatin1(look->icon) : QStringLiteral("help_outline");
}

QColor helpColor(const QString& name) {
  const HelpLook* look = lookFor(name);
  // Applies the member pointer to the light table; an unknown name falls back to that table's
  // slate.
  return look ? helpHues().*look->color : helpHues().slate;
}

const HelpCenterCategory* findHelpCategory(const HelpCenterContent& content, const QString& id) {
  for (const HelpCenterCategory& category : content.categories()) {
    if (category.id() == id) return &category;
  }
  return nullptr;
}

}  // namespace ui
