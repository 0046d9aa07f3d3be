// The frame around every page of the home screen: the backdrop with its gradient and glows,
// the sidebar rail with the four page buttons, and the viewport that holds the current page.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/foundation/choice_button.h"
#include "app/home/home_state_models.h"

class QScrollArea;

namespace ui {

struct AppNavItem {
  AppNav nav;
  QString label;
  QString icon;
};
const std::vector<AppNavItem>& appNavItems();

// The base colour, a diagonal three-stop gradient and three soft glows, behind the child.
class AppBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit AppBackdrop(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Checked while its page is the current one.
class SidebarButton : public ChoiceButton {
  Q_OBJECT
 public:
  SidebarButton(AppNavItem item, bool selected, std::function<void()> onTap,
                QWidget* parent = nullptr);
  bool focused() const { return focused_; }
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void handleFocusChange(bool focused);
  AppNavItem item_;
  bool focused_ = false;
};

// The 72-wide rail: brand mark, the page buttons, and the character art at the bottom.
class Sidebar : public QWidget {
  Q_OBJECT
 public:
  Sidebar(AppNav current, std::function<void(AppNav)> onSelect, QWidget* parent = nullptr);
  void setCurrent(AppNav current);
  AppNav current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AppNav current_;
  std::function<void(AppNav)> onSelect_;
  std::vector<SidebarButton*> buttons_;
};

constexpr int kSidebarWidth = 72;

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
