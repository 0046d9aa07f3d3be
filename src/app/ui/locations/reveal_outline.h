// The outline and glow a reveal draws around the location list.
#pragma once

#include <QWidget>

namespace ui::server_view {

// Draws the reveal outline and glow above the list without taking its clicks.
class RevealOutline : public QWidget {
 public:
  explicit RevealOutline(QWidget* parent);
  void setStrength(qreal strength);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal strength_ = 0;
};

}  // namespace ui::server_view
