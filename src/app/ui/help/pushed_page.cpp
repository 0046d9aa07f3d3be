// The pushed page's frame; its back button and Escape pop it off the page stack.
#include "app/ui/help/pushed_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/home/app_backdrop.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The room between the cards of a pushed page, as drawn.
constexpr int kCardGap = 14;

}  // namespace

PushedPage::PushedPage(const QString& title, std::optional<QString> subtitle, TextRole titleRole,
                       bool mutedTitle, int maxWidth, const QString& backName, QWidget* parent)
    : QWidget(parent), title_(title) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new AppBackdrop;
  outer->addWidget(backdrop);
  auto* page = new QVBoxLayout(backdrop);
  page->setContentsMargins(20, 16, 20, 0);
  page->setSpacing(12);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  back_ = new RoundBackButton;
  back_->setObjectName(backName);
  bar->addWidget(back_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new QLabel(title);
  heading->setTextFormat(Qt::PlainText);
  QFont hf = textFont(titleRole);
  if (!mutedTitle) hf.setWeight(QFont::Bold);
  heading->setFont(hf);
  heading->setProperty("muted", mutedTitle);
  texts->addWidget(heading);
  if (subtitle) {
    auto* line = new QLabel(*subtitle);
    line->setTextFormat(Qt::PlainText);
    line->setFont(textFont(TextRole::bodyMedium));
    line->setProperty("muted", true);
    texts->addWidget(line);
  }
  bar->addLayout(texts, 1);
  page->addLayout(bar);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No Tab stop of its own, that would show nothing.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* holder = new QWidget;
  auto* rows = new QVBoxLayout(holder);
  rows->setContentsMargins(0, 4, 0, 24);
  auto* centre = new QHBoxLayout;
  auto* content = new QWidget;
  content->setMaximumWidth(maxWidth);
  column_ = new CardColumnLayout(content, panelShadowMargins(), kCardGap);
  // The content takes the width up to its limit; the rest is shared on both sides. Without a
  // limit it takes the whole width.
  const bool limited = maxWidth < QWIDGETSIZE_MAX;
  if (limited) centre->addStretch(1);
  centre->addWidget(content, 1000);
  if (limited) centre->addStretch(1);
  rows->addLayout(centre);
  rows->addStretch(1);
  scroll->setWidget(holder);
  page->addWidget(scroll, 1);

  connect(back_, &QAbstractButton::clicked, this, [this] {
    // Only the page on top goes back; the base page never pops.
    PageStack* stack = PageStack::of(this);
    if (!stack || stack->depth() < 2) return;
    const QWidget* top = stack->currentWidget();
    for (const QWidget* w = this; w; w = w->parentWidget()) {
      if (w == top) {
        stack->pop();
        return;
      }
    }
  });
}

void PushedPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    back_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
