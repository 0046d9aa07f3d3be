// The backdrop behind every page of the home screen: the base colour, a gradient and soft
// glows.
#pragma once

#include <QWidget>

namespace ui {

// The base colour, a diagonal three-stop gradient and three soft glows, behind the child.
class AppBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit AppBackdrop(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace ui
