// One statistics card of the dashboard: an icon, a label, the value or the DNS chips, and an
// arrow when a tap opens something.
#pragma once

#include <QWidget>

#include "app/ui/dashboard/dashboard_parts.h"
#include "app/ui/dashboard/dashboard_rules.h"

namespace ui {

class ElidedLabel;

// One statistics card.
class StatCardWidget : public QWidget {
 public:
  explicit StatCardWidget(QWidget* parent);

  void set(const StatItem& item);
  const StatItem& item() const { return item_; }
  QSize sizeHint() const override { return {220, height_}; }
  // Lower, with less padding, in a short window.
  void setTight(bool tight);

 protected:
  void resizeEvent(QResizeEvent*) override { syncLabel(); }
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void syncLabel();
  // The label and value take the tone's colours, or the theme's on a neutral card.
  void syncInk();

  StatItem item_;
  bool built_ = false;
  int height_ = dashboard::kStatCardHeight;
  QWidget* iconBox_;
  ElidedLabel* label_;
  QWidget* arrow_;
  ElidedLabel* value_;
  QWidget* chips_;
};

}  // namespace ui
