// The selected location under the dashboard's toggle: flag, city, the "Auto" pill and detail.
#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "app/home/home_state_models.h"

class QLabel;

namespace ui {

class AutoLocationBadge;
class CountryFlagBadge;
class ElidedLabel;

// The selected location under the toggle; a tap asks the list to show it.
class ActiveServerStrip : public QAbstractButton {
 public:
  ActiveServerStrip(std::function<void()> onTap, QWidget* parent);

  // `error` says why there is no server, when something failed.
  void set(const std::optional<VpnServer>& server, bool isAuto,
           const std::optional<QString>& error);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* box_;
  CountryFlagBadge* flag_;
  ElidedLabel* city_;
  AutoLocationBadge* auto_;
  ElidedLabel* detail_;
  QLabel* selected_;
  bool hasServer_ = false;
};

}  // namespace ui
