// The help screens' card and bare column.
#include "app/ui/help/help_card.h"

#include <QVBoxLayout>

#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"

namespace ui {

// Returns a parentless widget with a margin-free vertical layout, handed back through layout; the
// caller owns the widget until it is added to a parent.
QWidget* columnBox(QVBoxLayout** layout, int spacing) {
  auto* box = new QWidget;
  *layout = new QVBoxLayout(box);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(spacing);
  return box;
}

QWidget* helpCard(QWidget* child, int inset) {
  return new Panel(child, QMargins(inset, inset, inset, inset), 20);
}

}  // namespace ui
