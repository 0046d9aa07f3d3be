// What assistive technology reads of the widgets this kit paints itself.
#pragma once

namespace ui {

// Registers, once, the roles a screen reader gives the kit's own widgets: the painted labels
// (elided, clamped and wrapped text) are static text, a tappable card is a button and a link
// step a link. Their constructors call it; their names are their accessible names.
void describeKitWidgets();

}  // namespace ui
