// The dashboard: the connection toggle with its status word and hint, the selected location,
// four statistics cards, the kill switch and, on the right, the location list. Everything it
// shows comes in as values; every action goes out through the callbacks. Its own state is the
// toggle's pulse and focus and the handle on the location list.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/home/dns_protection_rules.h"
#include "app/home/home_state_models.h"
#include "app/ui/dashboard/dashboard_rules.h"
#include "platform/clock.h"

namespace ui {

class ActiveServerStrip;
class ConnectionGlow;
class ConnectionToggle;
class ElidedLabel;
class Panel;
class ServerBrowser;
class SettingToggleRow;
class StatCards;

class DashboardPageView : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    ConnectionStateType connectionState = ConnectionStateType::disconnected;
    int elapsedSeconds = 0;
    QString ipText;
    QString protocolLabel;
    QString dnsLabel;
    std::vector<home::DnsFeatureStatus> dnsFeatures;
    std::optional<VpnServer> activeServer;
    // Under the strip while the tunnel goes through another location than the selection.
    std::optional<QString> tunnelNote;
    // Shown in place of "Waiting for backend locations" while there is no server.
    std::optional<QString> catalogError;
    bool isAuto = false;
    QString selectedProfileId;
    std::optional<QString> autoServerName;
    std::vector<VpnServer> servers;
    bool killSwitch = false;
  };
  struct Callbacks {
    std::function<void()> onToggleConnection;
    std::function<void(const QString& id)> onSelectServer;
    std::function<void()> onOpenSettings;
    std::function<void()> onOpenProtocol;
    std::function<void(bool)> onKillSwitchChanged;
  };

  DashboardPageView(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                    QWidget* parent = nullptr);
  ~DashboardPageView() override;

  // New inputs; only the parts whose values changed are touched.
  void setInputs(Inputs inputs);
  // The 1 s ticker: only the session card.
  void setElapsedSeconds(int seconds);
  const Inputs& inputs() const { return inputs_; }

  ConnectionToggle* toggle() const { return toggle_; }
  ServerBrowser* browser() const { return locations_; }
  // Asks the location list to show the selected location.
  void revealSelectedLocation();
  int revealRequests() const { return revealRequests_; }
  // Short of the height the dashboard is laid out for, a tighter arrangement keeps it whole:
  // a smaller toggle, lower cards and narrower gaps.
  bool tight() const { return tight_; }
  // Laid out in the height it is given: the chips' height-for-width would have the content area
  // hold the page at its roomy height and scroll it.
  bool hasHeightForWidth() const override { return false; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Takes the tighter arrangement while the height is short of the roomy one's least height.
  void fit();
  void setTight(bool tight);
  void syncHeroSpacing();
  int noteRoom() const;
  void syncHero();
  void syncStats();
  void syncLocations();

  Inputs inputs_;
  Callbacks callbacks_;
  ConnectionToggle* toggle_;
  ConnectionGlow* glow_;
  ActiveServerStrip* strip_;
  ElidedLabel* tunnelNote_;
  Panel* heroPanel_;
  StatCards* stats_;
  SettingToggleRow* killSwitch_;
  ServerBrowser* locations_;
  int revealRequests_ = 0;
  bool tight_ = false;
  // The least height of the roomy arrangement, measured while it is in force.
  int roomyHeight_ = 0;
};

}  // namespace ui
