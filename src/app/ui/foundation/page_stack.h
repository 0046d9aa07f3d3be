// The window's page stack: pages pushed over a base page, each popped back in turn.
#pragma once

#include <QStackedWidget>
#include <vector>

#include "app/ui/foundation/focus_keeper.h"

namespace ui {

// Pages pushed over a base page (an article over the help screen, say); pop drops the top one.
// A page pushed from the keyboard takes focus on its first control, and going back gives focus
// to the control that opened it (or, when that one is gone, the one nearest to where it stood).
class PageStack : public QStackedWidget {
  Q_OBJECT
 public:
  // Without `base`, the first page added is the base page.
  explicit PageStack(QWidget* base, QWidget* parent = nullptr);
  void push(QWidget* page);
  // Removes and deletes the top page; the base page stays.
  void pop();
  // Puts `page` in place of the top page (the base page stays), so going back skips the one
  // replaced.
  void replaceTop(QWidget* page);
  int depth() const { return count(); }
  // The page stack that holds `widget`, if any.
  static PageStack* of(const QWidget* widget);

 signals:
  void depthChanged(int depth);

 private:
  void focusPushed(QWidget* page);
  void giveFocusBack(bool hadFocus);
  // Where focus goes back to when the page above each one goes, one per pushed page.
  std::vector<FocusReturn> returns_;
};

}  // namespace ui
