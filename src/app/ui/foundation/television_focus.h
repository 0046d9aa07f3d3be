// What makes the screens usable with a remote or arrow keys on a television: directional focus
// moves, a focus trap for overlays, and a tappable area with a focus ring. With the television
// flag off none of them changes anything.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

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

// Keeps focus on the control the user pressed while the widgets under `scope` are built again:
// it remembers the focused widget by object name, parks focus on `scope` (so it does not fall to
// whatever follows in the chain, scrolling that into view), and `restore` (or the destructor)
// gives it to the rebuilt widget of that name, else to the first one that takes Tab under
// `scope`. Does nothing when focus is not under `scope`.
class FocusKeeper {
 public:
  explicit FocusKeeper(QWidget* scope);
  ~FocusKeeper();
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;
  void restore();

 private:
  QPointer<QWidget> scope_;
  QString name_;
  bool active_ = false;
};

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

// While active: focus starts inside the child and neither Tab nor the arrows leave it.
class TelevisionModalFocus : public QWidget {
  Q_OBJECT
 public:
  TelevisionModalFocus(bool active, QWidget* child, QWidget* parent = nullptr);
  bool active() const { return active_; }
  QWidget* child() const { return child_; }
  // The active trap that holds `widget`, if any.
  static TelevisionModalFocus* of(const QWidget* widget);

 protected:
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool active_;
  QWidget* child_;
};

// A tappable area without ink effects that draws a 3-pixel ring in the primary colour over its
// child while focused. Enter, Space and a click call `onTap`.
class RemoteFocusable : public QWidget {
  Q_OBJECT
 public:
  RemoteFocusable(std::function<void()> onTap, QWidget* child, int borderRadius,
                  QWidget* parent = nullptr);
  bool ringShown() const { return focused_; }
  QWidget* child() const { return child_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void handleFocusChange(bool focused);

  std::function<void()> onTap_;
  QWidget* child_;
  QWidget* ring_;
  int borderRadius_;
  bool focused_ = false;
  bool pressed_ = false;
};

// The ring is this wide.
constexpr int kRemoteFocusRingWidth = 3;

// Lets a pressed mouse drag the area's content as touch, pens and trackpads already do.
void enableDragScrolling(QAbstractScrollArea* area);

}  // namespace ui
