// The connection button with the status dot and word and the hint under it.
#pragma once

#include <QWidget>
#include <functional>

#include "app/home/home_state_models.h"

class QLabel;

namespace ui {

class ConnectionToggleButton;
class ElidedLabel;

// The button with the status dot and word and the hint under it.
class ConnectionToggle : public QWidget {
  Q_OBJECT
 public:
  ConnectionToggle(ConnectionStateType state, std::function<void()> onPressed,
                   const QString& protocolLabel, bool compact, QWidget* parent = nullptr);
  void set(ConnectionStateType state, const QString& protocolLabel);
  ConnectionToggleButton* button() const { return button_; }
  QString statusWord() const;
  QString hint() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  ConnectionToggleButton* button_;
  QWidget* dot_;
  QLabel* word_;
  ElidedLabel* hint_;
  std::function<void()> onPressed_;
};

}  // namespace ui
