// What makes the screens usable with a remote or arrow keys on a television: directional focus
// moves, a focus trap for overlays, and a tappable area with a focus ring. With the television
// flag off none of them changes anything.
#pragma once

#include <QWidget>
#include <functional>

class QAbstractScrollArea;

namespace ui {

// Follows whether the last input of each window was a pointer or the keyboard (a remote).
// Idempotent; the widgets that draw a focus ring start it when they are made.
void followInputKind();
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
