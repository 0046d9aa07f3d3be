// The "Protocol unavailable" dialog: use Auto, choose another protocol, or cancel.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/home/protocol_prompt.h"

class QPushButton;

namespace ui {

class UnavailableProtocolDialog : public QWidget {
  Q_OBJECT
 public:
  // `onAnswer` gets none for Cancel.
  UnavailableProtocolDialog(
      const home::UnavailableProtocolRequest& request,
      std::function<void(std::optional<home::UnavailableProtocolAction>)> onAnswer,
      QWidget* parent = nullptr);
  QPushButton* useAutoButton() const { return useAuto_; }
  QSize sizeHint() const override;

 private:
  QPushButton* useAuto_;
};

}  // namespace ui
