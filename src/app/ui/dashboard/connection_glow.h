// The soft glow in the state colour behind the dashboard's toggle.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "app/home/home_state_models.h"

namespace ui {

// The soft glow in the state colour behind the toggle.
class ConnectionGlow : public QWidget {
 public:
  explicit ConnectionGlow(QWidget* parent);
  void setState(ConnectionStateType state);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // Drawn once per size and colour and kept in the pixmap cache.
  static QPixmap picture(QSize size, const QColor& color, qreal strength, qreal dpr);

  ConnectionStateType state_ = ConnectionStateType::disconnected;
};

}  // namespace ui
