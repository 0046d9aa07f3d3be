// The help screens' card and the bare column their contents stack in.
#pragma once

class QVBoxLayout;
class QWidget;

namespace ui {

// A bare column; `layout` receives its layout.
QWidget* columnBox(QVBoxLayout** layout, int spacing);
// The help screens' card: a panel with equal insets and corners of 20.
QWidget* helpCard(QWidget* child, int inset = 18);

}  // namespace ui
