// Pages are swapped in their holder; the old one goes once control returns to the loop.
#include "app/ui/home/desktop_content_viewport.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {

DesktopContentViewport::DesktopContentViewport(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void DesktopContentViewport::setPage(QWidget* page, bool scrollable, const QString& contentKey) {
  setPage([page](QWidget*) { return page; }, scrollable, contentKey);
}

void DesktopContentViewport::setPage(const PageBuilder& build, bool scrollable,
                                     const QString& contentKey) {
  if (holder_) {
    holder_->hide();
    layout()->removeWidget(holder_);
    holder_->deleteLater();
  }
  scroll_ = nullptr;
  // The holder is in place before the page is built in it: a page built apart is polished and
  // measured in the platform's style first, then all over again under the window's style sheet.
  // A page laid out to the window's height is still held by a scroll area: it fills the height
  // and shows no bar while it fits, and scrolls instead of being crushed in a shorter window.
  auto* area = new QScrollArea(this);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area is no stop of its own: Tab goes from the sidebar to the page's first control.
  area->setFocusPolicy(Qt::NoFocus);
  auto* margins = new QWidget;
  margins->setObjectName(contentKey);
  auto* inner = new QVBoxLayout(margins);
  inner->setContentsMargins(24, 22, 24, 22);
  area->setWidget(margins);
  if (scrollable) scroll_ = area;
  holder_ = area;
  layout()->addWidget(holder_);
  QWidget* page = build(margins);
  page_ = page;
  // A page that keeps to a narrower width stays at the start.
  const Qt::Alignment align =
      page->maximumWidth() < QWIDGETSIZE_MAX ? Qt::AlignLeft : Qt::Alignment();
  inner->addWidget(page, scrollable ? 0 : 1, align);
  if (scrollable) inner->addStretch(1);
  // At once: a layout would show it only from the next turn of the event loop.
  if (isVisible()) holder_->show();
}

}  // namespace ui
