#include "app/ui/dashboard/protocol_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "app/home/protocol_access.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/modal_overlay.h"

namespace ui {

namespace {

}  // namespace

ProtocolSheet::ProtocolSheet(const home::ProtocolSheetRequest& request,
                             std::function<void(const QString&)> onPick, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-protocol-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  header_ = new QWidget(this);
  auto* headerColumn = new QVBoxLayout(header_);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(4);
  headerColumn->addWidget(plainLabel(home::kProtocolSheetTitle, TextRole::titleLarge, header_,
                                     {.wrap = true, .bold = true}));
  headerColumn->addWidget(plainLabel(home::kProtocolSheetSubtitle, TextRole::bodyMedium, header_,
                                     {.wrap = true, .muted = true}));
  column->addWidget(header_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);  // no Tab stop that shows nothing
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget;
  auto* rows = new QVBoxLayout(list_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  const auto pick = [onPick](QString key) { return [onPick, key] { onPick(key); }; };
  rows->addWidget(new ProtocolChoiceTile(request.selectedKey == home::kAutoProtocolKey,
                                         home::kAutoProtocolTitle, home::kAutoProtocolSubtitle,
                                         std::nullopt, pick(home::kAutoProtocolKey), list_));
  if (request.options.empty()) {
    rows->addWidget(plainLabel(home::kProtocolsNotLoaded, TextRole::bodyMedium, list_,
                               {.wrap = true, .muted = true}));
  }
  for (const auto& option : request.options) {
    rows->addWidget(new ProtocolChoiceTile(
        option.key() == request.selectedKey, option.label(), home::protocolOptionSubtitle(option),
        home::protocolOptionBadge(option), pick(option.key()), list_));
  }
  rows->addStretch(1);
  scroll->setWidget(list_);
  column->addWidget(scroll, 1);

  footer_ = nullptr;
  if (const auto line = home::protocolsLoadedLine(static_cast<int>(request.options.size()))) {
    auto* count =
        plainLabel(*line, TextRole::labelSmall, this, {.wrap = true, .bold = true, .muted = true});
    count->setObjectName(QStringLiteral("marlune-protocol-count"));
    footer_ = count;
    column->addWidget(count);
  }
}

QSize ProtocolSheet::sizeHint() const {
  const int gaps = layout()->spacing() * (footer_ ? 2 : 1);
  const int h = header_->sizeHint().height() + list_->sizeHint().height() +
                (footer_ ? footer_->sizeHint().height() : 0) + gaps;
  return {392, h};
}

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
  actions->addStretch(1);
  using Action = home::UnavailableProtocolAction;
  const auto button = [&](const QString& text, const QString& key, ButtonVariant variant,
                          std::optional<Action> answer) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("marlune-protocol-dialog-") + key);
    b->setCursor(Qt::PointingHandCursor);
    setButtonVariant(b, variant);
    connect(b, &QPushButton::clicked, this, [onAnswer, answer] { onAnswer(answer); });
    actions->addWidget(b);
    return b;
  };
  button(home::kCancelButton, QStringLiteral("cancel"), ButtonVariant::text, std::nullopt);
  if (request.offerChooseAnother) {
    button(home::kChooseAnotherButton, QStringLiteral("choose"), ButtonVariant::text,
           Action::chooseProtocol);
  }
  useAuto_ = button(home::kUseAutoButton, QStringLiteral("use-auto"), ButtonVariant::filled,
                    Action::useAuto);
  useAuto_->setDefault(true);
  column->addLayout(actions);
}

QSize UnavailableProtocolDialog::sizeHint() const {
  const int w = 400;
  return {w, layout()->heightForWidth(w) > 0 ? layout()->heightForWidth(w)
                                             : layout()->sizeHint().height()};
}

WidgetProtocolPrompt::WidgetProtocolPrompt(QWidget* host, bool television)
    : host_(host), television_(television) {}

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
        if (!*overlay) return;
        (*overlay)->close(answer ? QVariant(static_cast<int>(*answer)) : QVariant());
      });
  *overlay =
      ModalOverlay::open(host_, dialog, {true, ModalOverlay::Placement::center, television_});
  dialog->useAutoButton()->setFocus(Qt::OtherFocusReason);
  const QVariant answer = co_await (*overlay)->result();
  if (!answer.isValid()) co_return std::nullopt;
  co_return static_cast<home::UnavailableProtocolAction>(answer.toInt());
}

}  // namespace ui
