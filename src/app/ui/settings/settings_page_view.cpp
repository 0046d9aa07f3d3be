// The settings page's sections, the hidden reset's taps and the dialogs and sheet it opens.
#include "app/ui/settings/settings_page_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/home/protocol_access.h"
#include "app/home/protocol_prompt.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/flow_layout.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/dashboard/widget_protocol_prompt.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/settings_row.h"
#include "app/ui/foundation/settings_section.h"
#include "app/ui/foundation/status_badge.h"
#include "app/ui/foundation/theme_choice_chip.h"
#include "app/ui/foundation/focus_keeper.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/settings/clear_local_data_dialog.h"
#include "app/ui/settings/danger_button.h"
#include "app/ui/settings/delete_account_dialog.h"
#include "app/ui/settings/protocol_preference_button.h"
#include "app/ui/settings/security_setting_row.h"
#include "platform/async.h"

namespace ui {

using namespace std::chrono_literals;

namespace {

// The settings page is a fixed column whose single body widget is thrown away and built again.
// Each rebuild reads inputs_ and the page's own flags (sign-out and clear busy state, hidden-reset
// taps and unlock). It runs whenever one of these changes or the window brightness differs from
// the one the icons were built with. Section builders return fresh widgets whose controls only
// forward changes through callbacks_, so a new value shows up only when setInputs delivers it.
// Sign out, clearing local data and the protocol sheet run as fire-and-forget coroutines that
// guard the page with a QPointer across each co_await.
constexpr int kPageMaxWidth = 800;
constexpr int kSectionGap = 16;
// Used for the unlock message in place of kMessageDuration, so that line stays up longer than a
// countdown line.
constexpr auto kUnlockedMessageDuration = 4s;

// The two badges above the kill switch keep their colours in both themes.
const QColor kPolicyBadgeFill(0xDC, 0xEB, 0xFE);
const QColor kPolicyBadgeText(0x1E, 0x3A, 0x8A);
const QColor kDnsBadgeFill(0xDC, 0xFC, 0xE7);
const QColor kDnsBadgeText(0x16, 0x65, 0x34);

// The page title: a tap target for the hidden reset that shows no feedback of its own.
class TapTitle : public QLabel {
 public:
  // The title is parented to body_, so each rebuild replaces it along with the rest of the page.
  TapTitle(const QString& text, std::function<void()> onTap, QWidget* parent)
      : QLabel(text, parent), onTap_(std::move(onTap)) {
    setTextFormat(Qt::PlainText);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a left-button release inside the label counts, so a press dragged off the title and
    // released elsewhere is not a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      // The callback is copied first so the running function belongs to this frame, not to the
      // label, which a tap that rebuilds the page schedules for deletion.
      const auto tap = onTap_;
      tap();
    }
  }

 private:
  std::function<void()> onTap_;
};

// The object name lets a rebuild find the button again for focus; an empty onClick makes the
// button do nothing when clicked.
QPushButton* button(const QString& text, const QString& name, ButtonVariant variant,
                    std::function<void()> onClick, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  setButtonVariant(b, variant);
  QObject::connect(b, &QPushButton::clicked, b, [onClick = std::move(onClick)] {
    // Copied for the same reason as the title tap: a click can rebuild the page and schedule
    // deletion of the button that owns this lambda.
    const auto run = onClick;
    if (run) run();
  });
  return b;
}

// A group of buttons that wraps onto a second line when narrow.
QWidget* buttonGroup(std::initializer_list<QWidget*> buttons) {
  auto* group = new QWidget;
  auto* flow = new FlowLayout(group, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (QWidget* b : buttons) flow->addWidget(b);
  return group;
}

// Null children are skipped, which lets connectionSection pass a null launch row when launch at
// startup is unsupported.
QWidget* column(std::initializer_list<QWidget*> children, int spacing) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* child : children) {
    if (child) layout->addWidget(child);
  }
  return box;
}

// The switch gets the object name, so focus can be restored to it after a rebuild, and the row
// title as its accessible name.
SettingsRow* switchRow(const QString& title, const QString& subtitle, const QString& name,
                       bool value, std::function<void(bool)> onChanged) {
  auto* toggle = new AnimatedSwitch;
  toggle->setObjectName(name);
  toggle->setAccessibleName(title);
  bindSwitch(toggle, value, std::move(onChanged));
  return new SettingsRow(title, subtitle, toggle);
}

}  // namespace

// Worked through: taps 1 gives remaining 6, above the countdown, so nothing; taps 2 gives "5 more
// taps..."; taps 6 gives "1 more taps..."; taps 7 or more gives the unlock text.
std::optional<QString> hiddenResetTapMessage(int taps) {
  const int remaining = kHiddenResetUnlockTaps - taps;
  if (remaining <= 0) return kHiddenResetUnlocked;
  if (remaining <= kHiddenResetCountdownTaps) {
    return QString::number(remaining) + QStringLiteral(" more taps to unlock reset tools.");
  }
  return std::nullopt;
}

// column_ lives as long as the page; only body_ inside it is replaced, starting with the first
// build here.
SettingsPageView::SettingsPageView(Inputs inputs, Callbacks callbacks, bool television,
                                   QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      callbacks_(std::move(callbacks)),
      television_(television) {
  setObjectName(QStringLiteral("marlune-settings-page"));
  // The same width is the one sizeHint asks the layout to fit.
  setMaximumWidth(kPageMaxWidth);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  rebuild();
}

// Every new set of inputs rebuilds the whole body; the tap count, unlock and busy flags are kept
// across it.
void SettingsPageView::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

// The hint is the page's full width with the height the column needs at that width, or its plain
// height when it has no width rule.
QSize SettingsPageView::sizeHint() const {
  return {kPageMaxWidth, column_->hasHeightForWidth() ? column_->heightForWidth(kPageMaxWidth)
                                                      : column_->sizeHint().height()};
}

// A reparent or a show may put the page in a window of different brightness; the same brightness
// skips the rebuild.
bool SettingsPageView::event(QEvent* event) {
  // Icons take their colours when built: build again once the page lands in a window of
  // another brightness.
  if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show) &&
      brightnessOf(this) != builtBrightness_) {
    rebuild();
  }
  return QWidget::event(event);
}

std::optional<ProtocolPreferenceOption> SettingsPageView::selectedProtocolOption() const {
  return home::selectedProtocolOption(inputs_.protocolOptions, inputs_.savedProtocolKey,
                                      inputs_.savedProtocol);
}

// When no option is selected, the auto key stands for the current choice.
QString SettingsPageView::selectedProtocolKey() const {
  const auto option = selectedProtocolOption();
  return option ? option->key() : home::kAutoProtocolKey;
}

void SettingsPageView::rebuild() {
  // Recorded before building so event() compares against what this body uses; the icons below take
  // their colours from it.
  builtBrightness_ = brightnessOf(this);
  // Keyboard users keep their place across a rebuild.
  FocusKeeper keepFocus(this);

  // The old body is taken out and hidden at once but deleted later, because rebuild is often
  // called from a handler still running inside one of its widgets.
  if (body_) {
    column_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* title = new TapTitle(
      QStringLiteral("Settings"), [this] { handleHiddenResetTap(); }, body_);
  title->setObjectName(QStringLiteral("marlune-settings-title"));
  QFont f = textFont(TextRole::headlineMedium);
  f.setWeight(QFont::Bold);
  title->setFont(f);
  // The title cannot grow past its text and sits left, so only taps on the text itself count
  // toward the unlock.
  title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // The texts start where the cards do, not where their shadows do.
  auto* head = new QVBoxLayout;
  const QMargins reach = panelShadowMargins();
  head->setContentsMargins(reach.left(), 0, reach.right(), 0);
  head->setSpacing(6);
  head->addWidget(title, 0, Qt::AlignLeft);
  auto* subtitle =
      plainLabel(QStringLiteral("Manage your account, appearance, and connection preferences."),
                 TextRole::bodyLarge, body_, {.wrap = true});
  subtitle->setObjectName(QStringLiteral("marlune-settings-subtitle"));
  subtitle->setProperty("muted", true);
  head->addWidget(subtitle);
  layout->addLayout(head);
  layout->addSpacing(20);

  // Each call builds new widgets from the current inputs; the order here is the order on screen.
  QWidget* sections[] = {accountSection(), appearanceSection(), securitySection(),
                         connectionSection()};
  for (QWidget* section : sections) {
    layout->addWidget(section);
    layout->addSpacing(kSectionGap);
  }
  // The hidden reset section is added only after the unlock, below every other section.
  if (hiddenResetUnlocked_) {
    layout->addWidget(hiddenResetSection());
    layout->addSpacing(kSectionGap);
  }
  // The stretch keeps the sections packed at the top when the page is taller than they need.
  layout->addStretch(1);
  column_->addWidget(body_);
  body_->show();

  // Restored after the new body is in place, so focus can go to its namesake in the rebuilt
  // widgets.
  keepFocus.restore();
  updateGeometry();
}

QWidget* SettingsPageView::accountSection() {
  // Guests get sign-in and create-account buttons; the signed-in branch below replaces them with
  // sign out and delete.
  if (!inputs_.signedIn) {
    auto* signIn = button(QStringLiteral("Sign in"), QStringLiteral("marlune-settings-sign-in"),
                          ButtonVariant::outlined, callbacks_.onSignIn, nullptr);
    auto* create =
        button(QStringLiteral("Create account"), QStringLiteral("marlune-settings-create-account"),
               ButtonVariant::filled, callbacks_.onCreateAccount, nullptr);
    return new SettingsSection(
        QStringLiteral("Account"),
        QStringLiteral("Guest mode stays available. Sign in only when you want sync and "
                       "support."),
        new SettingsRow(QStringLiteral("Guest mode"),
                        QStringLiteral("Free VPN access works without an account."),
                        buttonGroup({signIn, create})));
  }
  // signingOut_ outlives the rebuild, so the new button comes up busy while a sign-out is still
  // running.
  auto* signOut = new BusyButton(ButtonVariant::outlined, QString(), QStringLiteral("Sign out"));
  signOut->setObjectName(QStringLiteral("marlune-settings-sign-out"));
  if (signingOut_) signOut->setBusy(true, QStringLiteral("Signing out..."));
  // The click does not wait; signOut itself ignores a second call while one is under way.
  connect(signOut, &QPushButton::clicked, this,
          [this] { platform::fireAndForget(this->signOut()); });
  auto* remove = button(
      QStringLiteral("Delete account"), QStringLiteral("marlune-settings-delete-account"),
      ButtonVariant::dangerOutlined, [this] { showDeleteAccountDialog(); }, nullptr);
  // Not while the session it would delete is being closed.
  remove->setEnabled(!signingOut_);
  // The icon colour is fixed here from builtBrightness_, which is why a brightness change forces a
  // rebuild.
  remove->setIcon(icon(QStringLiteral("delete"), colors(builtBrightness_).error));
  remove->setIconSize(QSize(18, 18));
  return new SettingsSection(
      QStringLiteral("Account"),
      QStringLiteral("Your account keeps your access in sync across your devices."),
      new SettingsRow(QStringLiteral("Signed in"), inputs_.accessLabel,
                      buttonGroup({signOut, remove})));
}

QWidget* SettingsPageView::appearanceSection() {
  struct Choice {
    const char* label;
    const char* icon;
    ThemeMode mode;
  };
  // The labels also build the object names, for example "marlune-theme-Dark".
  static constexpr Choice kChoices[] = {{"Light", "light_mode", ThemeMode::light},
                                        {"Dark", "dark_mode", ThemeMode::dark},
                                        {"Auto", "computer", ThemeMode::system}};
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const Choice& choice : kChoices) {
    const ThemeMode mode = choice.mode;
    auto* chip =
        new ThemeChoiceChip(QString::fromLatin1(choice.label), QString::fromLatin1(choice.icon),
                            inputs_.themeMode == mode, [this, mode] {
                              // The callback is copied before the call, since reporting the mode
                              // can lead to a rebuild that deletes this chip.
                              const auto changed = callbacks_.onThemeModeChanged;
                              if (changed) changed(mode);
                            });
    chip->setObjectName(QStringLiteral("marlune-theme-") + QString::fromLatin1(choice.label));
    flow->addWidget(chip);
  }
  return new SettingsSection(
      QStringLiteral("Appearance"), QStringLiteral("Choose your theme."),
      new SettingsRow(QStringLiteral("Theme"), QStringLiteral("Auto follows your system setting."),
                      chips));
}

QWidget* SettingsPageView::securitySection() {
  auto* badges = new QWidget;
  auto* badgeRow = new FlowLayout(badges, 8, 8);
  badgeRow->setContentsMargins(0, 4, 0, 4);
  // Both badges use the fixed colours from the top of the file, whatever the theme.
  auto* policy = new StatusBadge(inputs_.policyLabel, kPolicyBadgeFill, kPolicyBadgeText);
  policy->setObjectName(QStringLiteral("marlune-settings-policy"));
  auto* dns = new StatusBadge(inputs_.dnsLabel, kDnsBadgeFill, kDnsBadgeText);
  dns->setObjectName(QStringLiteral("marlune-settings-dns"));
  badgeRow->addWidget(policy);
  badgeRow->addWidget(dns);

  auto* killSwitch =
      new SecuritySettingRow(QStringLiteral("lock"), QStringLiteral("Kill switch"),
                             QStringLiteral("Block all traffic if the VPN drops."),
                             inputs_.killSwitch, callbacks_.onKillSwitchChanged, true);
  killSwitch->setObjectName(QStringLiteral("marlune-settings-kill-switch"));
  // Named, so a rebuild gives focus back to it.
  killSwitch->toggle()->setObjectName(QStringLiteral("marlune-settings-kill-switch-switch"));
  auto* panel = new ThreatPanel(inputs_.threatToggles, inputs_.familyFilterSupported, true, false,
                                callbacks_.onThreatToggleChanged);
  auto* content = column({badges, killSwitch, panel}, 10);
  return new SettingsSection(
      QStringLiteral("Security"),
      QStringLiteral("Connection safety and DNS threat protection settings."), content);
}

QWidget* SettingsPageView::connectionSection() {
  // With nothing selected the button shows the auto title and no badge.
  const auto selected = selectedProtocolOption();
  auto* protocol =
      new ProtocolPreferenceButton(selected ? selected->label() : home::kAutoProtocolTitle,
                                   selected ? home::protocolOptionBadge(*selected) : std::nullopt);
  protocol->setObjectName(QStringLiteral("marlune-settings-protocol"));
  connect(protocol, &QPushButton::clicked, this,
          [this] { platform::fireAndForget(openProtocolSelector()); });

  SettingsRow* launch = nullptr;
  // Without support the row stays null and column leaves it out.
  if (inputs_.launchAtStartupSupported) {
    launch = switchRow(QStringLiteral("Launch at startup"),
                       QStringLiteral("Open MarluneVPN when your device boots."),
                       QStringLiteral("marlune-settings-launch"), inputs_.launchAtStartup,
                       callbacks_.onLaunchAtStartupChanged);
  }
  auto* content = column(
      {new SettingsRow(QStringLiteral("Protocol"),
                       QStringLiteral("Preferred protocol when a location has choices."), protocol),
       launch,
       switchRow(QStringLiteral("Show notifications"),
                 QStringLiteral("Alert me on connect, disconnect, and threats."),
                 QStringLiteral("marlune-settings-notifications"), inputs_.showNotifications,
                 callbacks_.onShowNotificationsChanged),
       switchRow(QStringLiteral("Telemetry"),
                 QStringLiteral("Share anonymous diagnostics to improve the app."),
                 QStringLiteral("marlune-settings-telemetry"), inputs_.telemetryEnabled,
                 callbacks_.onTelemetryChanged)},
      4);
  content->setObjectName(QStringLiteral("marlune-settings-connection-rows"));
  return new SettingsSection(QStringLiteral("Connection"),
                             QStringLiteral("Default behavior for new sessions."), content);
}

QWidget* SettingsPageView::hiddenResetSection() {
  auto* clear = new DangerButton(QStringLiteral("delete_sweep"), QStringLiteral("Clear"));
  clear->setObjectName(QStringLiteral("marlune-settings-reset"));
  if (clearingLocalData_) clear->setBusy(true, QStringLiteral("Clearing..."));
  // A click first asks for confirmation; the data is cleared only after the dialog answers yes.
  connect(clear, &QPushButton::clicked, this,
          [this] { platform::fireAndForget(showClearLocalDataDialog()); });
  auto* section = new SettingsSection(
      QStringLiteral("Hidden reset"),
      QStringLiteral("Local development tool for clearing persistent app state."),
      new SettingsRow(QStringLiteral("Clear local app data"),
                      QStringLiteral("Deletes Keychain tokens, guest identity, settings, cached "
                                     "catalog, imported profiles, and generated keys on this "
                                     "device."),
                      clear));
  section->setObjectName(QStringLiteral("marlune-settings-hidden-reset"));
  return section;
}

// With no MessageArea found for the page the text is dropped.
void SettingsPageView::showMessage(const QString& text) {
  if (auto* area = MessageArea::of(this)) area->showMessage(text);
}

// Once unlocked, taps are ignored until a successful clear locks the section again.
void SettingsPageView::handleHiddenResetTap() {
  if (hiddenResetUnlocked_) return;
  ++hiddenResetTaps_;
  const auto message = hiddenResetTapMessage(hiddenResetTaps_);
  // The seventh tap unlocks and rebuilds before the message shows, so the section appears with the
  // unlock text.
  if (hiddenResetTaps_ >= kHiddenResetUnlockTaps) {
    hiddenResetUnlocked_ = true;
    rebuild();
  }
  if (!message) return;
  auto* area = MessageArea::of(this);
  if (!area) return;
  // Quick taps replace the countdown on screen rather than queueing a line per tap.
  if (lastTapMessage_ && area->current() == *lastTapMessage_) area->dismiss();
  lastTapMessage_ = message;
  area->showMessage(*message, hiddenResetUnlocked_ ? kUnlockedMessageDuration : kMessageDuration);
}

QCoro::Task<> SettingsPageView::showClearLocalDataDialog() {
  QPointer<SettingsPageView> self(this);
  // The dialog's callback is made before the overlay exists, so it shares a pointer filled in
  // after open; the QPointer turns null if the overlay is gone, and the callback then does
  // nothing.
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  auto* dialog = new ClearLocalDataDialog([overlay](bool confirmed) {
    if (*overlay) (*overlay)->close(confirmed);
  });
  *overlay =
      ModalOverlay::open(window(), dialog, {true, ModalOverlay::Placement::center, television_});
  // The dialog's answer reaches here through close(confirmed).
  const QVariant answer = co_await (*overlay)->result();
  // The page may be deleted while the dialog is open; an invalid answer is treated like Cancel.
  if (!self || !answer.isValid() || !answer.toBool()) co_return;

  // The rebuild shows the Clear button busy for as long as the callback runs.
  clearingLocalData_ = true;
  rebuild();
  const auto clear = callbacks_.onClearLocalData;
  const std::optional<QString> error = co_await clear();
  // The page may be destroyed while the data is being cleared, so nothing below runs then.
  if (!self) co_return;
  clearingLocalData_ = false;
  // On success the section locks again and the count restarts at zero, so seven new taps are
  // needed; on failure it stays unlocked for another try.
  if (!error) {
    hiddenResetUnlocked_ = false;
    hiddenResetTaps_ = 0;
  }
  rebuild();
  // The failure text is shown if there is one, otherwise the success text.
  showMessage(error ? *error : kLocalDataCleared);
}

QCoro::Task<> SettingsPageView::signOut() {
  QPointer<SettingsPageView> self(this);
  const auto run = callbacks_.onSignOut;
  // A second call during a sign-out, or a missing callback, returns at once.
  if (signingOut_ || !run) co_return;
  signingOut_ = true;
  // The rebuild shows Sign out busy and Delete account disabled while the callback runs.
  rebuild();
  co_await run();
  // The page may be destroyed during sign-out; only a living page clears the flag and rebuilds.
  if (!self) co_return;
  signingOut_ = false;
  rebuild();
}

// Unlike the clear dialog this does not wait: the dialog runs its own submit and busy state, and
// both its deleted and cancel callbacks just close the overlay through the shared pointer.
void SettingsPageView::showDeleteAccountDialog() {
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  const auto close = [overlay] {
    if (*overlay) (*overlay)->close();
  };
  auto* dialog = new DeleteAccountDialog(callbacks_.onDeleteAccount, close, close);
  *overlay =
      ModalOverlay::open(window(), dialog, {false, ModalOverlay::Placement::center, television_});
  // Focus moves to the password field once the dialog is on screen.
  dialog->passwordField()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> SettingsPageView::openProtocolSelector() {
  QPointer<SettingsPageView> self(this);
  // The rows are the ones shown now; a rebuild while the sheet is open does not change them.
  home::ProtocolSheetRequest request{inputs_.protocolOptions, selectedProtocolKey()};
  WidgetProtocolPrompt prompt(window(), television_);
  const std::optional<QString> answer = co_await prompt.chooseProtocol(std::move(request));
  // No answer means the sheet closed without a choice; nothing changes.
  if (!self || !answer) co_return;
  // Auto is reported as no option and skips allowProtocolSelection.
  if (*answer == home::kAutoProtocolKey) {
    const auto changed = callbacks_.onDefaultProtocolChanged;
    if (changed) changed(std::nullopt);
    co_return;
  }
  // The current options decide: the key is looked up again after the sheet closed.
  const auto& current = inputs_.protocolOptions;
  const auto it =
      std::find_if(current.begin(), current.end(),
                   [&](const ProtocolPreferenceOption& o) { return o.key() == *answer; });
  // A key that is no longer among the current options is dropped without a change.
  if (it == current.end()) co_return;
  const ProtocolPreferenceOption option = *it;
  const auto allow = callbacks_.allowProtocolSelection;
  // A missing allowProtocolSelection counts as a refusal, so the choice is reported only when that
  // callback exists and approves it.
  if (!allow || !allow(option)) co_return;
  const auto changed = callbacks_.onDefaultProtocolChanged;
  if (changed) changed(option);
}

}  // namespace ui
