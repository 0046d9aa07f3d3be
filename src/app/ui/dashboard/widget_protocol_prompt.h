// The controller's protocol prompt on a window: the sheet and the dialog over it, awaited.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/home/protocol_prompt.h"

namespace ui {

// Shows the sheet and the dialog over `host` and answers when they close.
class WidgetProtocolPrompt final : public home::ProtocolPrompt {
 public:
  WidgetProtocolPrompt(QWidget* host, bool television);
  QCoro::Task<std::optional<QString>> chooseProtocol(home::ProtocolSheetRequest request) override;
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> confirmUnavailableProtocol(
      home::UnavailableProtocolRequest request) override;

 private:
  QPointer<QWidget> host_;
  bool television_;
};

}  // namespace ui
