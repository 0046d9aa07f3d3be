// Keeps keyboard focus on the control the user pressed while a screen builds its widgets again.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {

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

}  // namespace ui
