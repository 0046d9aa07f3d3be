// The pill at the end of a location row that unfolds its exact servers.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace ui {

// The "<n> servers" pill at the end of a location row; it folds and unfolds, never selects.
class ExactServerToggle : public QAbstractButton {
  Q_OBJECT
 public:
  ExactServerToggle(int count, bool expanded, std::function<void()> onTap, bool compact,
                    QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool expanded_;
  bool compact_;
};

}  // namespace ui
