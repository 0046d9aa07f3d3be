// The quiet pill that marks a location "Free" or "Locked".
#pragma once

#include <QWidget>

namespace ui {

// A quiet pill with a thin border for "Free" or "Locked".
class AccessTierBadge : public QWidget {
  Q_OBJECT
 public:
  explicit AccessTierBadge(const QString& label, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
};

}  // namespace ui
