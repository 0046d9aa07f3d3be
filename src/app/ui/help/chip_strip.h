// The help page's sideways-scrolling row of category chips.
#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "app/ui/help/help_category_chip.h"
#include "app/ui/help/help_page_metrics.h"

namespace ui::help_page {

// One row of chips that scrolls sideways; the mouse drags it from the moment it goes down.
class ChipStrip : public QScrollArea {
 public:
  ChipStrip() {
    setObjectName(QStringLiteral("marlune-help-category-strip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // the chips are the stops, not the strip
    auto* row = new QWidget;
    row_ = new QHBoxLayout(row);
    row_->setContentsMargins(kShadowInset, 2, kShadowInset, 2);
    row_->setSpacing(8);
    row_->addStretch(1);
    setWidget(row);
  }
  void addChip(HelpCategoryChip* chip) {
    row_->insertWidget(row_->count() - 1, chip);
    chip->installEventFilter(this);
    setFixedHeight(chip->sizeHint().height() + 4);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* chip = qobject_cast<QAbstractButton*>(watched);
    if (!chip) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressX_ = e->globalPosition().x();
        startValue_ = horizontalScrollBar()->value();
        dragging_ = false;
        break;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton)) break;
        const qreal dx = e->globalPosition().x() - pressX_;
        if (std::abs(dx) > 4) dragging_ = true;
        if (dragging_) {
          horizontalScrollBar()->setValue(startValue_ - static_cast<int>(dx));
          chip->setDown(false);
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          // A drag is not a tap.
          dragging_ = false;
          chip->setDown(false);
          return true;
        }
        break;
      case QEvent::FocusIn:
        ensureWidgetVisible(chip, 8, 0);
        break;
      default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
  }
  void wheelEvent(QWheelEvent* event) override {
    // A vertical wheel moves the strip sideways only when it can move; else the page scrolls.
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() == 0) {
      event->ignore();
      return;
    }
    bar->setValue(bar->value() - delta / 2);
  }

 private:
  QHBoxLayout* row_;
  qreal pressX_ = 0;
  int startValue_ = 0;
  bool dragging_ = false;
};

}  // namespace ui::help_page
