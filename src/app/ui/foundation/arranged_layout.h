// The item keeping every hand-written layout shares: it owns its items and lays them out with
// one `arrange` that either measures (the height a width needs) or places them.
#pragma once

#include <QLayout>
#include <vector>

namespace ui {

class ArrangedLayout : public QLayout {
 public:
  explicit ArrangedLayout(QWidget* parent);
  ~ArrangedLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 protected:
  const std::vector<QLayoutItem*>& items() const { return items_; }
  // Places the items in `rect` when `apply` is set; returns the height they take at its width.
  virtual int arrange(const QRect& rect, bool apply) const = 0;

 private:
  std::vector<QLayoutItem*> items_;
};

}  // namespace ui
