// A tappable area that a remote or the keyboard can focus, with a ring over its child.
#pragma once

#include <QWidget>
#include <functional>

namespace ui {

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

}  // namespace ui
