// The protocol preference: the options of the active location, the sheet and the saving of a
// choice, and the two checks the connect action runs before a catalog location is connected.
#include <algorithm>

#include "app/home/home_page.h"
#include "app/home/home_profile_helpers.h"
#include "app/home/protocol_access.h"
#include "app/home/protocol_options.h"
#include "app/home/protocol_prompt.h"

// Non-owning pointer. While it is null, the sheet does nothing and an unavailable saved protocol
// blocks the connect without asking.
void HomePageState::setProtocolPrompt(home::ProtocolPrompt* prompt) { protocolPrompt_ = prompt; }

// With a profile, the options come from that profile; without one, they come from the active
// server, and an empty list is returned when there is no active server.
ProtocolPreferenceOptions HomePageState::protocolPreferenceOptions(
    const std::optional<VpnProfile>& profile) const {
  if (profile)
    return protocolPreferenceOptionsForProfile(state_.servers.catalogProtocols, *profile);
  const auto active = resolveActiveServer();
  if (!active) return {};
  return protocolPreferenceOptionsForProfile(state_.servers.catalogProtocols, active->profile());
}

std::optional<ProtocolPreferenceOption> HomePageState::selectedProtocolOptionForProfile(
    const VpnProfile& profile) const {
  // Matches the saved key and protocol against the options. nullopt means no option matched, and
  // the key and label getters below then report Auto.
  return home::selectedProtocolOption(protocolPreferenceOptions(profile),
                                      state_.preferences.defaultProtocolKey(),
                                      state_.preferences.defaultProtocol());
}

std::optional<ProtocolPreferenceOption> HomePageState::selectedProtocolOptionForActiveProfile()
    const {
  const auto active = resolveActiveServer();
  if (!active) return std::nullopt;
  return selectedProtocolOptionForProfile(active->profile());
}

QString HomePageState::selectedProtocolKey() const {
  const auto option = selectedProtocolOptionForActiveProfile();
  return option ? option->key() : home::kAutoProtocolKey;
}

QString HomePageState::selectedProtocolLabel() const {
  const auto option = selectedProtocolOptionForActiveProfile();
  return option ? option->label() : home::kAutoProtocolTitle;
}

// While an issue is live, its label is used in preference to the current selection.
QString HomePageState::liveProtocolLabel() const {
  // While the issue is on its way, the protocol it asked for.
  const IssuedSettings* issued = liveIssuedSettings();
  return home::liveProtocolLabel(state_.connection.connectionState,
                                 state_.connection.activeIssuedProfile,
                                 issued ? issued->protocolLabel : selectedProtocolLabel());
}

// A blocked option is refused and its reason is shown as a message, so the saved preference stays
// as it was.
bool HomePageState::allowProtocolPreferenceSelection(const ProtocolPreferenceOption& option) {
  if (!home::isProtocolOptionBlocked(option)) return true;
  showMessage(home::protocolUnavailableMessage(home::blockedProtocolReason(option)));
  return false;
}

// nullopt clears both the key and the protocol, which is how Auto is stored.
void HomePageState::setDefaultProtocol(const std::optional<ProtocolPreferenceOption>& option) {
  HomePreferences::Changes changes;
  changes.defaultProtocolKey = option ? std::optional<QString>(option->key()) : std::nullopt;
  changes.defaultProtocol = option ? std::optional<VpnProtocol>(option->protocol()) : std::nullopt;
  savePreferences(state_.preferences.copyWith(changes));
  // The running tunnel keeps its protocol, as it keeps its location.
  if (const IssuedSettings* issued = liveIssuedSettings();
      issued && selectedProtocolKey() != issued->protocolKey) {
    showMessage(selectedProtocolLabel() + QStringLiteral(" will be used when you next connect."));
  }
}

QCoro::Task<> HomePageState::openProtocolSelector() {
  const auto scope = operationScope();
  // The sheet keeps the rows it opened with, whatever a catalog refresh does meanwhile.
  home::ProtocolSheetRequest request{protocolPreferenceOptions(), selectedProtocolKey()};
  if (!protocolPrompt_) co_return;
  const auto options = request.options;
  const std::optional<QString> answer =
      co_await scope(protocolPrompt_->chooseProtocol(std::move(request)));
  if (!answer) co_return;
  // An answer whose key matches none of the copied rows is ignored, and a blocked match is refused
  // with a message.
  if (*answer == home::kAutoProtocolKey) {
    setDefaultProtocol(std::nullopt);
    co_return;
  }
  const auto it =
      std::find_if(options.begin(), options.end(),
                   [&](const ProtocolPreferenceOption& o) { return o.key() == *answer; });
  if (it != options.end() && allowProtocolPreferenceSelection(*it)) setDefaultProtocol(*it);
}

// Checks run in order: non-backend profiles pass, no saved choice means Auto and passes, and a
// saved choice found among the options goes to the access check. Only a saved choice this location
// lacks reaches the prompt.
QCoro::Task<bool> HomePageState::ensureSelectedProtocolAvailableForProfile(VpnProfile profile) {
  const auto scope = operationScope();
  if (!home::ProfileTagView(profile).isBackend()) co_return true;
  const HomePreferences& preferences = state_.preferences;
  if (!preferences.defaultProtocolKey() && !preferences.defaultProtocol()) co_return true;
  if (const auto option = selectedProtocolOptionForProfile(profile)) {
    co_return ensureSelectedProtocolAccessAllowsConnect(*option, profile);
  }
  addDiagnosticLog(common::kWarn, QStringLiteral("Selected protocol is not available for ") +
                                      profile.city() + u'.');
  if (!protocolPrompt_) co_return false;
  // Tells the prompt whether the location offers any protocol at all, blocked ones included.
  home::UnavailableProtocolRequest request{!protocolPreferenceOptions(profile).empty()};
  const auto action = co_await scope(protocolPrompt_->confirmUnavailableProtocol(request));
  // A dismissed prompt cancels the connect.
  if (!action) co_return false;
  if (*action == home::UnavailableProtocolAction::useAuto) {
    addDiagnosticLog(common::kInfo,
                     QStringLiteral("Using Auto protocol for the selected location."));
    setDefaultProtocol(std::nullopt);
    co_return true;
  }
  // The user connects again once a protocol is chosen.
  co_await scope(openProtocolSelector());
  co_return false;
}

// The profile is not used; the result is true unless the option is blocked.
bool HomePageState::ensureSelectedProtocolAccessAllowsConnect(
    const ProtocolPreferenceOption& option, const VpnProfile& /*profile*/) {
  if (!home::isProtocolOptionBlocked(option)) return true;
  const QString reason = home::blockedProtocolReason(option);
  addDiagnosticLog(common::kWarn, QStringLiteral("Blocked ") + option.label() +
                                      QStringLiteral(" before connect: ") + reason + u'.');
  showMessage(home::protocolUnavailableMessage(reason));
  return false;
}
