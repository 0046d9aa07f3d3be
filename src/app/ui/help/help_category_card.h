// A category card of the help page's grid.
#pragma once

#include <QRect>
#include <functional>

#include "app/api/help_center/help_center_content.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/choice_button.h"

namespace ui {

class Glyph;

// A category card: the icon tile, the title, "<n> articles", a check when selected.
class HelpCategoryCard : public ChoiceButton {
  Q_OBJECT
 public:
  HelpCategoryCard(const HelpCenterCategory& category, int articleCount,
                   std::function<void()> onTap, QWidget* parent = nullptr);
  void setSelected(bool selected);
  const QString& categoryId() const { return id_; }
  QString countText() const;
  // The card itself; the rest of the widget holds its shadow.
  QRect cardRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QString id_;
  int count_;
  Glyph* check_;
};

}  // namespace ui
