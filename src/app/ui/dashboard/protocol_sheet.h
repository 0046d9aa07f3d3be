// The protocol bottom sheet and the "Protocol unavailable" dialog, and the prompt that shows
// them over a window for the controller. Both keep only the rows and answers they opened with.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/home/protocol_prompt.h"

class QPushButton;

namespace ui {

// Title, subtitle, the Auto row and one row per option; a tap answers "auto" or the key.
class ProtocolSheet : public QWidget {
  Q_OBJECT
 public:
  ProtocolSheet(const home::ProtocolSheetRequest& request,
                std::function<void(const QString& key)> onPick, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 private:
  QWidget* header_;
  QWidget* list_;
  QWidget* footer_;
};

enum class DialogAnswer { useAuto, chooseProtocol };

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
