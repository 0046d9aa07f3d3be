// Keeps keyboard focus on the control the user pressed while a screen builds its widgets again.
#pragma once

#include <QPoint>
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

// Where focus goes back to when what was opened over a control (a dialog, a pushed page) closes:
// that control while it is still shown, else the control of the same name built in its place,
// else the control standing nearest to where it stood, so focus stays on the page the user was
// on and not on whatever comes first in the window.
class FocusReturn {
 public:
  // The control that has focus now, if any.
  static FocusReturn ofFocused();
  // Gives focus back to a control under `scope`, leaving out those under `except`; false when
  // nothing was remembered or nothing under `scope` takes focus.
  bool restore(QWidget* scope, const QWidget* except = nullptr) const;
  QWidget* widget() const { return widget_; }

 private:
  QPointer<QWidget> widget_;
  QString name_;
  QPoint centre_;  // in the window
  bool remembered_ = false;
};

}  // namespace ui
