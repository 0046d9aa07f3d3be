// The focus trap of a television's overlays: focus starts inside and neither Tab nor the
// arrows leave it.
#pragma once

#include <QWidget>

namespace ui {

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

}  // namespace ui
