// Tab order that follows what a screen shows, top to bottom, whatever order its parts were made in.
#pragma once

class QWidget;

namespace ui {

// Puts the controls under `scope` into Tab order as its layouts place them: each layout's items
// in turn, a part's own controls before the next part's (a scroll area's content counts as its
// part). For screens that build a part later than the ones shown under it.
void orderTabsAsLaidOut(QWidget* scope);

}  // namespace ui
