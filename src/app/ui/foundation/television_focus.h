// What makes the screens usable with a remote or arrow keys on a television: the input kind
// followed, directional focus moves and focus brought into view. With the television flag off
// none of them changes anything. The focus keeper, the overlay focus trap and the
// remote-focusable area have their own files beside this one.
#pragma once

#include <QList>
#include <QWidget>

class QAbstractScrollArea;

namespace ui {

// The keyboard behaviour every window shares, installed once for the application: follows
// whether the last input of each window was a pointer or the keyboard (a remote), marks the
// widget holding keyboard focus with kKeyboardFocusProperty (its ring), and lets Enter, Return
// and a remote's Select activate the focused button as Space does. Idempotent; the theme and the
// widgets that draw a focus ring start it.
void followInputKind();
// True while `widget` has focus that came from the keyboard: it draws its focus ring.
bool hasKeyboardFocus(const QWidget* widget);

// True for a widget Tab can stop at now: visible in its window, enabled, without a focus proxy.
bool canTakeFocus(const QWidget* w);
// The shown widgets under `scope` that can take focus.
QList<QWidget*> focusCandidates(QWidget* scope);
// The first widget under `scope` that Tab stops at, in Tab order; null when none.
QWidget* firstTabStop(QWidget* scope);

// Brings `widget` into view in every scroll area that holds it (focus moved by a program or a
// remote is not scrolled to by Qt, and lists that build rows only near their viewport need it).
void revealInScrollAreas(QWidget* widget);
// Only this focus draws a focus ring: from the keyboard, a remote or the program (a television's
// autofocus). Not from a click or the window becoming active, and not focus that moves on by
// itself (its widget went away) after the window's last input was a pointer.
bool isKeyboardFocus(const QWidget* widget, Qt::FocusReason reason);

// Marks `root` and everything under it as navigated by direction (arrows, a remote's pad).
void setDirectionalNavigation(QWidget* root, bool directional);
bool isDirectionalNavigation(const QWidget* widget);

// Moves focus from the focused widget to the nearest focusable one in the direction of `key`
// (an arrow key) among the descendants of `scope`. False when there is none that way.
bool moveFocusInDirection(QWidget* scope, Qt::Key key);
// Lets a pressed mouse drag the area's content as touch, pens and trackpads already do.
void enableDragScrolling(QAbstractScrollArea* area);

}  // namespace ui
