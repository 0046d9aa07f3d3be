// Shown in place of the dashboard while a connect failure is pending: what happened, numbered
// steps, and Try again and Cancel, with links to another location and to support. Stateless.
#pragma once

#include <QWidget>
#include <functional>

#include "app/home/home_state_models.h"

namespace ui {

class ConnectFailurePageView : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    ConnectFailure failure;
  };
  struct Callbacks {
    std::function<void()> onRetry;
    std::function<void()> onCancel;
    std::function<void()> onChooseLocation;
    std::function<void()> onOpenHelp;
  };

  // One numbered step: plain text, or text with one link in the middle.
  struct Step {
    int number;
    QString before;
    QString link;  // empty: no link
    QString after;
  };
  static std::vector<Step> steps(ConnectFailureReason reason);
  static QString title(const ConnectFailure& failure);
  static QString explanation(const ConnectFailure& failure);

  ConnectFailurePageView(Inputs inputs, Callbacks callbacks, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 private:
  void follow(const QString& link);

  Callbacks callbacks_;
};

}  // namespace ui
