// The on/off switch whose thumb slides when it flips.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace ui {

// An on/off switch whose thumb slides when it flips. It is a checkable button, so Space flips
// it and `toggled(bool)` reports the new value.
class AnimatedSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AnimatedSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Sets the value without animating and without signals (for values coming from outside).
  void setValue(bool on);
  // Draws the switch this much smaller or larger (compact rows use 0.82).
  void setScale(qreal scale);
  qreal scale() const { return scale_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  void animateTo(bool on);
  QVariantAnimation slide_;
  qreal position_ = 0;  // 0 off, 1 on
  qreal scale_ = 1;
};

}  // namespace ui
