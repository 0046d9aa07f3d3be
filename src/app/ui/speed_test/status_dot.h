// The speed test status's dot: a filled circle in the status's colour.
#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace ui::speed_test_view {

constexpr int kStatusDot = 8;

class StatusDot : public QWidget {
 public:
  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(kStatusDot, kStatusDot); }
  void setColor(const QColor& color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

}  // namespace ui::speed_test_view
