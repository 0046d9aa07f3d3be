// The dialog's texts and buttons, each an answer.
#include "app/ui/dashboard/unavailable_protocol_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

// The button row is Cancel, then Choose another when the request offers it, then Use Auto as the
// filled default. Each click only hands its fixed answer to onAnswer; closing is left to whoever
// receives the answer.
UnavailableProtocolDialog::UnavailableProtocolDialog(
    const home::UnavailableProtocolRequest& request,
    std::function<void(std::optional<home::UnavailableProtocolAction>)> onAnswer, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-protocol-unavailable-dialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(plainLabel(home::kProtocolUnavailableTitle, TextRole::titleLarge, this,
                               {.wrap = true, .bold = true}));
  column->addWidget(plainLabel(home::kProtocolUnavailableContent, TextRole::bodyMedium, this,
                               {.wrap = true, .muted = true}));
  column->addSpacing(8);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  // The leading stretch pushes the buttons to the right edge.
  actions->addStretch(1);
  using Action = home::UnavailableProtocolAction;
  const auto button = [&](const QString& text, const QString& key, ButtonVariant variant,
                          std::optional<Action> answer) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("marlune-protocol-dialog-") + key);
    b->setCursor(Qt::PointingHandCursor);
    setButtonVariant(b, variant);
    // The slot copies onAnswer and the answer. It therefore does not depend on the constructor's
    // locals after the constructor returns.
    connect(b, &QPushButton::clicked, this, [onAnswer, answer] { onAnswer(answer); });
    actions->addWidget(b);
    return b;
  };
  // Cancel answers std::nullopt, which tells it apart from either action.
  button(home::kCancelButton, QStringLiteral("cancel"), ButtonVariant::text, std::nullopt);
  if (request.offerChooseAnother) {
    button(home::kChooseAnotherButton, QStringLiteral("choose"), ButtonVariant::text,
           Action::chooseProtocol);
  }
  useAuto_ = button(home::kUseAutoButton, QStringLiteral("use-auto"), ButtonVariant::filled,
                    Action::useAuto);
  // As the default button, Use Auto is pressed by Enter.
  useAuto_->setDefault(true);
  column->addLayout(actions);
}

// The width is fixed at 400. The height comes from heightForWidth so the wrapped labels fit. It
// falls back to the layout's size hint when that reports no height (zero or less).
QSize UnavailableProtocolDialog::sizeHint() const {
  const int w = 400;
  return {w, layout()->heightForWidth(w) > 0 ? layout()->heightForWidth(w)
                                             : layout()->sizeHint().height()};
}

}  // namespace ui
