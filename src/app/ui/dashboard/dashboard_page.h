// The dashboard: the connection toggle with its status word and hint, the selected location,
// four statistics cards, the kill switch and, on the right, the location list. Everything it
// shows comes in as values; every action goes out through the callbacks. Its own state is the
// toggle's pulse and focus and the handle on the location list.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/home/dns_protection_rules.h"
#include "app/home/home_state_models.h"
#include "app/ui/dashboard/dashboard_rules.h"
#include "platform/clock.h"

class QLabel;

namespace ui {

class ElidedLabel;
class Panel;
class CountryFlagBadge;
class ServerBrowser;
class SettingToggleRow;
class StatCardWidget;

// The round button: pulse rings while connected, the face, the power icon, the focus ring.
class ConnectionToggleButton : public QAbstractButton {
  Q_OBJECT
 public:
  ConnectionToggleButton(bool compact, QWidget* parent = nullptr);
  void setConnectionState(ConnectionStateType state);
  ConnectionStateType connectionState() const { return state_; }
  bool pulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
  // 0 to 1: how far the power icon has turned; it turns forward while connecting and back after.
  qreal turn() const { return turn_; }
  bool turningForward() const {
    return spin_.state() == QAbstractAnimation::Running &&
           spin_.direction() == QAbstractAnimation::Forward;
  }
  bool turningBack() const {
    return spin_.state() == QAbstractAnimation::Running &&
           spin_.direction() == QAbstractAnimation::Backward;
  }
  bool focusRingShown() const { return focused_; }
  int faceDiameter() const;
  // A smaller face for a short window; 0 puts back the size's own.
  void setFaceOverride(int diameter);
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void syncAnimation();
  void autofocus();
  void handleFocusChange(bool focused);
  QRect iconArea() const;
  void paintFace(QPainter& p) const;
  void paintRings(QPainter& p, qreal phase) const;
  QPixmap backdropPicture() const;
  void holdBackdrop(bool hold);

  bool compact_;
  ConnectionStateType state_ = ConnectionStateType::disconnected;
  QVariantAnimation pulse_;
  QVariantAnimation spin_;
  qreal phase_ = 0;
  qreal turn_ = 0;
  bool focused_ = false;
  bool autofocused_ = false;
  // Shown, in a window that is neither hidden nor minimised: the pulse runs only then.
  bool onScreen_ = false;
  QRect pulseArea_;
  int faceOverride_ = 0;
  // The pulse's last frame shown; frames come at most this often.
  int pulseFrame_ = -1;
  QPixmap backdrop_;
  // The rings of each frame of a cycle, drawn the first time that frame is shown.
  std::vector<QPixmap> ringFrames_;
  // The face in front of the rings, the same picture each frame while the pulse runs.
  QPixmap front_;
  bool frontDark_ = false;
  qreal frontTurn_ = 0;
  bool backdropPosted_ = false;
  bool watchingWindow_ = false;
  QWidget* focusRing_;
};

// The button with the status dot and word and the hint under it.
class ConnectionToggle : public QWidget {
  Q_OBJECT
 public:
  ConnectionToggle(ConnectionStateType state, std::function<void()> onPressed,
                   const QString& protocolLabel, bool compact, QWidget* parent = nullptr);
  void set(ConnectionStateType state, const QString& protocolLabel);
  ConnectionToggleButton* button() const { return button_; }
  QString statusWord() const;
  QString hint() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  ConnectionToggleButton* button_;
  QWidget* dot_;
  QLabel* word_;
  ElidedLabel* hint_;
  std::function<void()> onPressed_;
};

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
  void syncHero();
  void syncStats();
  void syncLocations();

  Inputs inputs_;
  Callbacks callbacks_;
  ConnectionToggle* toggle_;
  QWidget* glow_;
  QWidget* strip_;
  ElidedLabel* tunnelNote_;
  Panel* heroPanel_;
  QWidget* stats_;
  SettingToggleRow* killSwitch_;
  ServerBrowser* locations_;
  int revealRequests_ = 0;
  bool tight_ = false;
  // The least height of the roomy arrangement, measured while it is in force.
  int roomyHeight_ = 0;
};

}  // namespace ui
