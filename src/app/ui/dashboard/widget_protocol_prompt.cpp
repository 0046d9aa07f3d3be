// Each question opens its overlay and answers when it closes.
#include "app/ui/dashboard/widget_protocol_prompt.h"

#include <QPushButton>

#include "app/ui/dashboard/protocol_sheet.h"
#include "app/ui/dashboard/unavailable_protocol_dialog.h"
#include "app/ui/foundation/modal_overlay.h"

namespace ui {

WidgetProtocolPrompt::WidgetProtocolPrompt(QWidget* host, bool television)
    : host_(host), television_(television) {}

// host_ is a QPointer, so a deleted host also reads as null here, and the prompt answers none at
// once.
QCoro::Task<std::optional<QString>> WidgetProtocolPrompt::chooseProtocol(
    home::ProtocolSheetRequest request) {
  if (!host_) co_return std::nullopt;
  // The rows answer through the overlay, which deletes itself (and them) once closed.
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  auto* sheet = new ProtocolSheet(request, [overlay](const QString& key) {
    if (*overlay) (*overlay)->close(key);
  });
  *overlay =
      ModalOverlay::open(host_, sheet, {true, ModalOverlay::Placement::bottomSheet, television_});
  // A close with no valid value becomes no answer; any other value is returned as the key string.
  const QVariant answer = co_await (*overlay)->result();
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString();
}

QCoro::Task<std::optional<home::UnavailableProtocolAction>>
WidgetProtocolPrompt::confirmUnavailableProtocol(home::UnavailableProtocolRequest request) {
  if (!host_) co_return std::nullopt;
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  auto* dialog = new UnavailableProtocolDialog(
      request, [overlay](std::optional<home::UnavailableProtocolAction> answer) {
        // The action enum travels through QVariant as an int and is cast back below. Cancel closes
        // with an empty QVariant, which comes back as nullopt.
        if (!*overlay) return;
        (*overlay)->close(answer ? QVariant(static_cast<int>(*answer)) : QVariant());
      });
  *overlay =
      ModalOverlay::open(host_, dialog, {true, ModalOverlay::Placement::center, television_});
  // Focus starts on Use Auto, so Enter or a remote's select chooses Auto straight away.
  dialog->useAutoButton()->setFocus(Qt::OtherFocusReason);
  const QVariant answer = co_await (*overlay)->result();
  if (!answer.isValid()) co_return std::nullopt;
  co_return static_cast<home::UnavailableProtocolAction>(answer.toInt());
}

}  // namespace ui
