// Wraps the routed content. On a television focus moves by arrow keys (a remote's directional
// pad) among the controls in the focused part of the window; elsewhere it changes nothing.
#pragma once

#include <QWidget>

class TelevisionShell : public QWidget {
  Q_OBJECT
 public:
  // With no child an empty box is shown.
  TelevisionShell(bool isTelevision, QWidget* child, QWidget* parent = nullptr);
  bool isTelevision() const { return isTelevision_; }
  QWidget* child() const { return child_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isTelevision_;
  QWidget* child_;
};
