// The round back button of the pages pushed over the home page.
#pragma once

#include <QAbstractButton>

namespace ui {

// A round button with a tonal fill and a back arrow.
class RoundBackButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit RoundBackButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

}  // namespace ui
