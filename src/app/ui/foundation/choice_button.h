// A button that stands for one choice among several; its checked state is the selection.
#pragma once

#include <QAbstractButton>

namespace ui {

// A button that stands for one choice among several (a chip, a tab, a row of a list of
// options). Its checked state is the selection, so assistive technology reads which one is
// chosen; a click does not flip it, the owner sets it from its inputs.
class ChoiceButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ChoiceButton(QWidget* parent = nullptr);
  void setSelected(bool selected) { setChecked(selected); }
  bool selected() const { return isChecked(); }

 protected:
  void nextCheckState() override {}
};

}  // namespace ui
