// The location list and the selection: catalogs merged in, the security policy applied, and
// the user's picks of a location or Auto.
#include <algorithm>

#include "app/api/control_plane/json.h"
#include "app/home/home_page.h"
#include "app/home/probe_endpoints.h"
#include "app/home/profile_store.h"
#include "app/home/server_rules.h"

namespace {

bool hasProbeEndpoint(const VpnProfile& profile) {
  return home::probeEndpointForProfile(profile).has_value();
}

}  // namespace

std::optional<VpnServer> HomePageState::autoSelectedServer() const {
  return home::autoSelectedServer(state_.servers.servers, state_.servers.recommendedServerId);
}

std::optional<VpnServer> HomePageState::resolveActiveServer() const {
  return home::resolveActiveServer(state_.servers.servers, state_.servers.selectedProfileId,
                                   state_.servers.recommendedServerId);
}

std::vector<VpnServer> HomePageState::mergeServers(
    const std::vector<VpnProfile>& importedProfiles,
    const std::vector<VpnProfile>& catalogProfiles) const {
  return home::mergeServers(importedProfiles, catalogProfiles, hasProbeEndpoint);
}

void HomePageState::applyBackendCatalog(const ControlPlaneCatalog& catalog) {
  std::vector<VpnServer> servers =
      mergeServers(state_.servers.importedProfiles, catalog.profiles());
  std::optional<QString> firstCatalogId;
  if (!catalog.profiles().empty()) firstCatalogId = catalog.profiles().front().id();
  // An empty catalog is what a failed load gives: a selection it moves away from is moved in
  // memory only, and the next catalog with locations judges the choice that stood before it,
  // which is still stored. A selection changed meanwhile is judged instead.
  const QString current = state_.servers.selectedProfileId;
  if (heldSelection_ && heldSelection_->shown != current) heldSelection_.reset();
  const QString judged = heldSelection_ ? heldSelection_->stored : current;
  const QString selection = home::selectionAfterCatalog(judged, servers, firstCatalogId);
  // A stored catalog shown while refreshing says nothing current about the account.
  const bool fresh = !catalog.isStale();
  Changes changed = Change::servers;
  if (fresh) changed |= Change::account;
  setState(changed, [&](HomeState& s) {
    s.servers.catalogProtocols = catalog.protocols();
    s.servers.recommendedServerId = catalog.recommendedServerId();
    s.servers.catalogDnsProfiles = catalog.dnsProfiles();
    if (fresh) s.account.accessLabel = catalog.accountLabel();
    s.servers.servers = std::move(servers);
    s.servers.selectedProfileId = selection;
  });
  applyBackendSecurityPolicy(catalog.securityPolicy());
  if (firstCatalogId || selection == judged) {
    saveSelectedProfileId(selection);
  } else {
    heldSelection_ = HeldSelection{judged, selection};
  }
  startServerLatencyProbes();
}

void HomePageState::applyBackendSecurityPolicy(const Json& policy) {
  if (!policy.is_object() || policy.empty()) {
    setState(Change::account,
             [](HomeState& s) { s.account.policyLabel = QStringLiteral("Local policy"); });
    return;
  }
  const QString label = control_plane::readString(policy, "name")
                            .value_or(control_plane::readString(policy, "policy_name")
                                          .value_or(QStringLiteral("Backend policy")));
  const HomePreferences merged = state_.preferences.mergePolicy(policy);
  const bool killSwitchChanged = merged.killSwitch() != state_.preferences.killSwitch();
  setState(Change::account | Change::preferences, [&](HomeState& s) {
    s.account.policyLabel = label;
    s.preferences = merged;
  });
  // Stored keys that could not be read are not written over until the user changes a setting.
  if (!storedPreferencesUnread_) {
    platform::fireAndForget(seams_.preferenceStore.save(merged), logSink(),
                            QStringLiteral("Saving preferences failed"));
  }
  // Otherwise the screen would show a kill switch the engine is not applying until the next
  // connect.
  if (killSwitchChanged && state_.connection.capabilities.supportsLifecycle()) {
    platform::fireAndForget(applyKillSwitchToNativeTunnel(merged.killSwitch()), logSink(),
                            QStringLiteral("Applying the kill switch failed"));
  }
}

void HomePageState::selectServer(const QString& id) {
  if (id == home::kAutoLocationId) {
    selectAutoLocation();
    return;
  }
  const auto& servers = state_.servers.servers;
  const auto it = std::find_if(servers.begin(), servers.end(),
                               [&id](const VpnServer& s) { return s.profile().id() == id; });
  if (it == servers.end()) return;
  const VpnProfile profile = it->profile();
  saveSelectedProfileId(id);
  chooseLocation(id);
  if (!home::canConnectProfile(profile)) {
    setState(Change::panels, [](HomeState& s) { s.panels.serverPageOpen = false; });
    showMessage(QStringLiteral("Import a manual VPN config for ") + profile.city() +
                QStringLiteral(" before connecting."));
  }
}

void HomePageState::selectAutoLocation() {
  const auto server = autoSelectedServer();
  if (!server) {
    showMessage(QStringLiteral("No location is available yet."));
    return;
  }
  saveSelectedProfileId(home::kAutoLocationId);
  chooseLocation(home::kAutoLocationId);
  showMessage(QStringLiteral("Auto selected ") + server->displayName() + u'.');
}

void HomePageState::chooseLocation(const QString& selection) {
  // A pick after a failed attempt starts over from a clean disconnected state; a running tunnel
  // is left alone.
  startOverAfterFailedAttempt();
  setState(Change::servers | Change::panels, [&](HomeState& s) {
    s.servers.selectedProfileId = selection;
    s.panels.serverPageOpen = false;
  });
  // The running tunnel keeps its location: say so, or the dashboard's strip would be the only
  // word on it. A tunnel whose location is not known (one that ran before a restart under its
  // issued id) may go anywhere, so a pick is news then too.
  const auto& tunnel = state_.connection.tunnelLocation;
  const auto picked = resolveActiveServer();
  const bool pickIsTunnel =
      picked && tunnel && !tunnel->serverId.isEmpty() && picked->profile().id() == tunnel->serverId;
  if (picked && !pickIsTunnel && displayConnectionState() == ConnectionStateType::connected) {
    showMessage(picked->displayName() + QStringLiteral(" will be used when you next connect."));
  }
}

void HomePageState::saveSelectedProfileId(const QString& selection) {
  heldSelection_.reset();
  platform::fireAndForget(seams_.profileStore.saveSelectedProfileId(selection), logSink(),
                          QStringLiteral("Saving the selected location failed"));
}
