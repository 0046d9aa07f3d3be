// The sheet's header, rows and footer, and its height.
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

namespace ui {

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
  // Each tile gets its own closure holding copies of onPick and of its key. A tap therefore calls
  // onPick with that tile's key even after the request has gone.
  const auto pick = [onPick](QString key) { return [onPick, key] { onPick(key); }; };
  // The Auto tile always comes first and is selected when the request's key equals the auto key.
  // Each option tile below it is selected when its own key matches.
  rows->addWidget(new ProtocolChoiceTile(request.selectedKey == home::kAutoProtocolKey,
                                         home::kAutoProtocolTitle, home::kAutoProtocolSubtitle,
                                         std::nullopt, pick(home::kAutoProtocolKey), list_));
  // With no options, a muted not-loaded note sits under the Auto tile and the loop below adds
  // nothing.
  if (request.options.empty()) {
    rows->addWidget(plainLabel(home::kProtocolsNotLoaded, TextRole::bodyMedium, list_,
                               {.wrap = true, .muted = true}));
  }
  for (const auto& option : request.options) {
    rows->addWidget(new ProtocolChoiceTile(
        option.key() == request.selectedKey, option.label(), home::protocolOptionSubtitle(option),
        home::protocolOptionBadge(option), pick(option.key()), list_));
  }
  // The stretch keeps the tiles at the top when the list is shorter than the scroll area.
  rows->addStretch(1);
  scroll->setWidget(list_);
  column->addWidget(scroll, 1);

  // footer_ stays null when protocolsLoadedLine gives nothing; sizeHint checks it before use.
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
  // One column spacing is counted per gap: header to list, plus list to footer when there is a
  // footer. With header 60, list 300 and footer 16 the height is 60 + 300 + 16 + 2×14 = 404. The
  // list's own hint is used rather than the scroll area's, so the sheet asks for the whole list
  // unscrolled, at a fixed width of 392.
  const int gaps = layout()->spacing() * (footer_ ? 2 : 1);
  const int h = header_->sizeHint().height() + list_->sizeHint().height() +
                (footer_ ? footer_->sizeHint().height() : 0) + gaps;
  return {392, h};
}

}  // namespace ui
