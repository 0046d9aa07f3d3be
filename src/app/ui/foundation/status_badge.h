// A pill holding a label, in colours its owner gives.
#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

// A pill holding a label.
class StatusBadge : public QWidget {
  Q_OBJECT
 public:
  StatusBadge(const QString& label, QColor background, QColor foreground,
              QWidget* parent = nullptr);
  void set(const QString& label, QColor background, QColor foreground);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  QColor background_;
  QColor foreground_;
};

}  // namespace ui
