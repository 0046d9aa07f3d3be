// The home screen's sidebar rail: the brand mark, the page buttons and the character art.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/home/home_state_models.h"
#include "app/ui/home/sidebar_button.h"

namespace ui {

const std::vector<AppNavItem>& appNavItems();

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

}  // namespace ui
