// The settings page: account, appearance, security and connection sections, and a hidden
// section that clears local data. It owns no setting: the home layout hands in every value and a
// callback per change, and calls setInputs again once the change is saved.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/home/protocol_options.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/settings/threat_panel.h"
#include "vpn_domain/models/vpn_protocol.h"

class QVBoxLayout;

namespace ui {

// Taps on the page title that unlock the hidden reset section.
constexpr int kHiddenResetUnlockTaps = 7;
// The countdown starts this many taps before the unlock.
constexpr int kHiddenResetCountdownTaps = 5;

inline const QString kHiddenResetUnlocked = QStringLiteral("Hidden reset tools unlocked.");
inline const QString kLocalDataCleared =
    QStringLiteral("Local app data cleared. Fresh guest mode is starting.");

// What the tap that brings the count to `taps` shows: the countdown ("3 more taps to unlock
// reset tools.") for the last five before the unlock, the unlock text at the unlock, else none.
std::optional<QString> hiddenResetTapMessage(int taps);

class SettingsPageView : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    ThemeMode themeMode = ThemeMode::system;
    // The active location's protocol choices.
    ProtocolPreferenceOptions protocolOptions;
    // The stored preference; both none means Auto.
    std::optional<QString> savedProtocolKey;
    std::optional<VpnProtocol> savedProtocol;
    bool killSwitch = false;
    // tracker, malware, ads, leak, family; missing keys read as off.
    ThreatToggleValues threatToggles;
    QString policyLabel = QStringLiteral("Local policy");
    QString dnsLabel;
    bool familyFilterSupported = false;
    QString accessLabel = QStringLiteral("Checking access");
    bool signedIn = false;
    bool launchAtStartup = false;
    bool launchAtStartupSupported = true;
    bool showNotifications = true;
    bool telemetryEnabled = true;
  };

  struct Callbacks {
    std::function<void(ThemeMode)> onThemeModeChanged;
    // None means Auto.
    std::function<void(const std::optional<ProtocolPreferenceOption>&)> onDefaultProtocolChanged;
    // Answers at once; shows its own message when it refuses.
    std::function<bool(const ProtocolPreferenceOption&)> allowProtocolSelection;
    std::function<void(bool)> onKillSwitchChanged;
    std::function<void(const QString& key, bool value)> onThreatToggleChanged;
    std::function<void(bool)> onLaunchAtStartupChanged;
    std::function<void(bool)> onShowNotificationsChanged;
    std::function<void(bool)> onTelemetryChanged;
    std::function<void()> onSignIn;
    std::function<void()> onCreateAccount;
    // Completes when the sign-out has ended; never raises. The button is busy meanwhile.
    std::function<QCoro::Task<>()> onSignOut;
    // None on success, else the text to show; never raises. The reason is sent as typed.
    std::function<QCoro::Task<std::optional<QString>>(QString password, QString reason)>
        onDeleteAccount;
    std::function<QCoro::Task<std::optional<QString>>()> onClearLocalData;
  };

  // `television` keeps directional focus inside the page's dialogs and sheet.
  SettingsPageView(Inputs inputs, Callbacks callbacks, bool television = false,
                   QWidget* parent = nullptr);

  // New values from the layout; the tap count, the unlock and a running reset are kept.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // View state.
  int hiddenResetTaps() const { return hiddenResetTaps_; }
  bool hiddenResetUnlocked() const { return hiddenResetUnlocked_; }
  bool clearingLocalData() const { return clearingLocalData_; }

  // The option the stored preference selects among the handed-in options, none for Auto; and
  // its key, "auto" when none.
  std::optional<ProtocolPreferenceOption> selectedProtocolOption() const;
  QString selectedProtocolKey() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();
  QWidget* accountSection();
  QWidget* appearanceSection();
  QWidget* securitySection();
  QWidget* connectionSection();
  QWidget* hiddenResetSection();

  void handleHiddenResetTap();
  QCoro::Task<> showClearLocalDataDialog();
  QCoro::Task<> signOut();
  void showDeleteAccountDialog();
  QCoro::Task<> openProtocolSelector();
  void showMessage(const QString& text);

  Inputs inputs_;
  Callbacks callbacks_;
  bool television_;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  Brightness builtBrightness_ = Brightness::light;

  int hiddenResetTaps_ = 0;
  bool hiddenResetUnlocked_ = false;
  bool clearingLocalData_ = false;
  bool signingOut_ = false;
  // The countdown line this page showed last, replaced by the next tap's.
  std::optional<QString> lastTapMessage_;
};

}  // namespace ui
