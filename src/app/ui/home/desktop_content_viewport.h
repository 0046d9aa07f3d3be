// The viewport of the home screen that holds the current page, scrolled when it asks to be.
#pragma once

#include <QWidget>

class QScrollArea;

namespace ui {

// Holds the current page top-left inside small margins, in a scroll view when `scrollable`.
class DesktopContentViewport : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopContentViewport(QWidget* parent = nullptr);
  // Takes `page` over; the previous page is deleted once control returns to the event loop,
  // so a page may replace itself from its own callbacks.
  void setPage(QWidget* page, bool scrollable, const QString& contentKey);
  QWidget* page() const { return page_; }
  bool scrollable() const { return scroll_ != nullptr; }

 private:
  QWidget* page_ = nullptr;
  QWidget* holder_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace ui
