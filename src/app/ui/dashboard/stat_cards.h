// The dashboard's four statistics cards: four in a row from 900 wide, else two rows of two.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/dashboard/dashboard_rules.h"

class QGridLayout;

namespace ui {

class StatCardWidget;

// The four cards: four in a row from 900 wide, else two rows of two.
class StatCards : public QWidget {
 public:
  StatCards(std::function<void()> onProtocol, std::function<void()> onDns, QWidget* parent);

  void set(const std::vector<StatItem>& items);
  void setItem(StatCard card, const StatItem& item);
  int perRow() const { return perRow_; }
  void setTight(bool tight);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void name(std::size_t i, const StatItem& item);
  void place(int perRow);

  QGridLayout* grid_;
  std::vector<StatCardWidget*> cards_;
  std::vector<QWidget*> cells_;
  int perRow_ = 0;
};

}  // namespace ui
