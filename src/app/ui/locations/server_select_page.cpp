// The full-page chooser: back arrow, title and the browser on a card; a choice closes it.
#include "app/ui/locations/server_select_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui {

using namespace server_view;

ServerSelectPage::ServerSelectPage(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                                   QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-server-select"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget(this);
  page->setMaximumWidth(720);
  page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // At the start, as every page of the content area: the page takes the width up to its
  // maximum, the stretch after it the rest.
  outer->addWidget(page, 1000);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  back_ = new QToolButton(page);
  auto* back = back_;
  back->setObjectName(QStringLiteral("marlune-server-select-back"));
  back->setIconSize(QSize(22, 22));
  back->setToolTip(QStringLiteral("Back"));
  back->setAccessibleName(QStringLiteral("Back"));
  back->setCursor(Qt::PointingHandCursor);
  setButtonVariant(back, ButtonVariant::icon);
  connect(back, &QToolButton::clicked, this, [this] {
    later(this, [this] {
      const auto onClose = callbacks_.onClose;
      if (onClose) onClose();
    });
  });
  top->addWidget(back);
  auto* title = plainLabel(QStringLiteral("Choose a location"), TextRole::headlineSmall, page);
  title->setObjectName(QStringLiteral("marlune-server-select-title"));
  top->addWidget(title);
  top->addStretch(1);
  column->addLayout(top);

  browser_ = new ServerBrowser(browserInputs(std::move(inputs)),
                               {.onSelect =
                                    [this](const QString& id) {
                                      const Callbacks callbacks = callbacks_;
                                      if (callbacks.onSelect) callbacks.onSelect(id);
                                      if (callbacks.onClose) callbacks.onClose();
                                    }},
                               timers);
  column->addWidget(new Panel(browser_, QMargins(18, 18, 18, 18), 24, page));
  column->addStretch(1);
}

ServerBrowser::Inputs ServerSelectPage::browserInputs(Inputs inputs) {
  return {.title = QStringLiteral("Locations"),
          .servers = std::move(inputs.servers),
          .selectedId = std::move(inputs.selectedId),
          .autoServerName = std::move(inputs.autoServerName),
          .fillHeight = false,
          .compact = false};
}

void ServerSelectPage::changeEvent(QEvent* event) {
  // A theme change restyles the window (a style change) and then sets its palette.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    restyleBack();
  }
  QWidget::changeEvent(event);
}

// Also when shown: a page made before it joined a dark window drew its arrow for light.
void ServerSelectPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyleBack();
}

void ServerSelectPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    back_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ServerSelectPage::restyleBack() {
  back_->setIcon(icon(QStringLiteral("arrow_back"), colorsOf(this).text));
}

void ServerSelectPage::setInputs(Inputs inputs) {
  browser_->setInputs(browserInputs(std::move(inputs)));
}

}  // namespace ui
