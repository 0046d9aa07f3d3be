// One page button of the home screen's sidebar rail, with the page it opens.
#pragma once

#include <QString>
#include <functional>

#include "app/home/home_state_models.h"
#include "app/ui/foundation/choice_button.h"

namespace ui {

struct AppNavItem {
  AppNav nav;
  QString label;
  QString icon;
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

}  // namespace ui
