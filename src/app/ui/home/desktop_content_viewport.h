// The viewport of the home screen that holds the current page, scrolled when it asks to be.
#pragma once

#include <QWidget>
#include <functional>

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
  // As above, with the page built by `build` as a child of its place in the viewport.
  using PageBuilder = std::function<QWidget*(QWidget* parent)>;
  void setPage(const PageBuilder& build, bool scrollable, const QString& contentKey);
  QWidget* page() const { return page_; }
  bool scrollable() const { return scroll_ != nullptr; }

 private:
  QWidget* page_ = nullptr;
  QWidget* holder_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace ui
