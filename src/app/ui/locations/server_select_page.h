// The full-page location chooser.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/home/home_state_models.h"
#include "app/ui/locations/server_browser.h"
#include "platform/clock.h"

class QToolButton;

namespace ui {

// The full-page chooser: back arrow, "Choose a location", and the browser on a card, at most
// 720 wide. A choice selects and then closes the page.
class ServerSelectPage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<VpnServer> servers;
    QString selectedId;
    std::optional<QString> autoServerName;
  };
  struct Callbacks {
    std::function<void(const QString& id)> onSelect;
    std::function<void()> onClose;
  };

  ServerSelectPage(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                   QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  ServerBrowser* browser() const { return browser_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Escape does what the back arrow does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static ServerBrowser::Inputs browserInputs(Inputs inputs);
  void restyleBack();
  Callbacks callbacks_;
  ServerBrowser* browser_;
  QToolButton* back_;
};

}  // namespace ui
