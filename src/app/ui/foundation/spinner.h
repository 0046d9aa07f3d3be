// An indeterminate progress ring that turns only while shown.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace ui {

// An indeterminate progress ring; it turns only while shown.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(int diameter = 16, qreal stroke = 2, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int diameter_;
  qreal stroke_;
  QColor color_;
  QVariantAnimation turn_;
};

}  // namespace ui
