// The layouts are walked depth first; the controls met are chained in that order.
#include "app/ui/foundation/reading_order.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace ui {

namespace {

// Declared ahead because the widget and layout overloads call each other as the walk descends.
void collect(QWidget* w, QList<QWidget*>& out);

void collect(QLayout* layout, QList<QWidget*>& out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* w = item->widget()) {
      collect(w, out);
    } else if (QLayout* inner = item->layout()) {
      collect(inner, out);
    }
  }
}

void collect(QWidget* w, QList<QWidget*>& out) {
  // A widget is listed only if Tab can reach it, it has no focus proxy, and it is not yet listed.
  // It is listed before anything inside it, so a container's own stop comes ahead of its children.
  if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !out.contains(w)) out << w;
  // A scroll area's content is reached through area->widget(), not through a layout, so it is
  // walked here in place of the area's own layout.
  if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
    collect(area->widget(), out);
  } else if (w->layout()) {
    collect(w->layout(), out);
  }
}

}  // namespace

void orderTabsAsLaidOut(QWidget* scope) {
  QList<QWidget*> order;
  // A scope without a layout yields an empty list, and nothing is reordered.
  if (scope->layout()) collect(scope->layout(), order);
  // Neighbours are chained pairwise, so n controls take n-1 calls. A list of zero or one control
  // leaves the Tab order as it was.
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace ui
