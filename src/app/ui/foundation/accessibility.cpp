// One accessibility factory for the kit's painted widgets: it gives each its role; their names
// are their accessible names, which the painted labels keep equal to the text they show.
#include "app/ui/foundation/accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace ui {

namespace {

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  struct Kind {
    const char* className;
    QAccessible::Role role;
  };
  static const Kind kinds[] = {
      {"ui::ElidedLabel", QAccessible::StaticText},
      {"ui::ClampedLabel", QAccessible::StaticText},
      {"ui::TextBlock", QAccessible::StaticText},
      {"ui::RemoteFocusable", QAccessible::Button},
      {"ui::LinkText", QAccessible::Link},
  };
  for (const Kind& kind : kinds) {
    if (className == QLatin1String(kind.className)) return new QAccessibleWidget(w, kind.role);
  }
  return nullptr;
}

}  // namespace

void describeKitWidgets() {
  static const bool installed = [] {
    QAccessible::installFactory(kitFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace ui
