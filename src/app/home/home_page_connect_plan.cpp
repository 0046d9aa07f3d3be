// The backend pieces the connect road calls: the control-plane service, the protocol gate, the
// connect plan for a location and one fallback attempt.
#include <QStringBuilder>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/marlune_api_config.h"
#include "app/home/client_metadata_fallback.h"
#include "app/home/home_page.h"
#include "app/home/protocol_prompt.h"

namespace {

// A profile counts as backend-issued only when its own config text is empty after trimming and it
// carries the "backend" tag. Such a profile has nothing to connect with until the control plane
// issues one; a profile that carries config text connects as it is, even when it is tagged
// "backend".
bool isBackendProfile(const VpnProfile& profile) {
  return profile.rawConfig().trimmed().isEmpty() &&
         profile.tags().contains(QStringLiteral("backend"));
}

}  // namespace

// Builds the service on a fresh ControlPlaneStore over the preferences, secure store and clock
// seams. The API config is read from the environment, and the client metadata is the fallback set
// rather than the metadata that the per-action runners await.
std::shared_ptr<ControlPlaneService> HomePageState::createControlPlaneService() {
  ControlPlaneStore store(seams_.preferences, seams_.secureStore, seams_.clock);
  return std::make_shared<ControlPlaneService>(
      MarluneApiConfig::fromEnvironment({}), logSink(), home::fallbackClientMetadata(), store,
      ControlPlaneService::Platform{seams_.http, seams_.clock, seams_.secureStore,
                                    seams_.preferences, seams_.systemInfo});
}

// Returns true at once for profiles without the "backend" tag and when no default protocol key is
// saved. Otherwise it asks the prompt: only a useAuto answer clears both saved protocol fields and
// lets the connect go on, and every other answer returns false.
QCoro::Task<bool> HomePageState::ensureSelectedProtocolAvailableForProfile(VpnProfile profile) {
  if (!profile.tags().contains(QStringLiteral("backend")) ||
      !state_.preferences.defaultProtocolKey()) {
    co_return true;
  }
  const platform::OperationScope life = operationScope();
  const auto answer = co_await life(seams_.protocolPrompt.confirmUnavailableProtocol({}));
  if (answer != home::UnavailableProtocolAction::useAuto) co_return false;
  savePreferences(state_.preferences.copyWith({.defaultProtocolKey = std::optional<QString>(),
                                               .defaultProtocol = std::optional<VpnProtocol>()}));
  co_return true;
}

QCoro::Task<std::optional<home::NativeConnectPlan>> HomePageState::nativeConnectPlanForProfile(
    VpnProfile profile, std::uint64_t generation) {
  // A profile with its own config needs no issue call, so the issued profile and both reported ids
  // are cleared in one state update before the attempt is built from the profile unchanged.
  if (!isBackendProfile(profile)) {
    setState(Change::connection, [](HomeState& s) {
      s.connection.activeIssuedProfile.reset();
      s.connection.connectedReportedProfileId.reset();
      s.connection.publicIpVerifiedReportedProfileId.reset();
    });
    co_return home::NativeConnectPlan(home::NativeConnectAttempt(std::move(profile)));
  }
  const std::shared_ptr<ControlPlaneService> service = controlPlaneService_;
  // A missing service is thrown as an error, while a superseded generation below ends quietly with
  // nullopt.
  if (!service) throw ControlPlaneException(QStringLiteral("Backend API is not ready yet."));
  const Json features = effectiveDnsProtectionFeatures();
  // The generation is checked both before and after the issue await. If another connect or
  // disconnect started in between, nullopt tells the caller this plan is stale, and the freshly
  // issued profile is dropped.
  if (!isCurrentConnectionGeneration(generation)) co_return std::nullopt;
  const platform::OperationScope life = operationScope();
  IssuedProfile issued =
      co_await life(service->issue(profile, effectiveConnectionPolicy(), Json::object(),
                                   Json::object(), features, std::nullopt));
  if (!isCurrentConnectionGeneration(generation)) co_return std::nullopt;
  std::optional<home::BackendFallbackContext> context;
  // A fallback context is kept only when the backend returned candidates. It holds the source
  // profile, the service, and the same policy and features, so each later fallback issue asks for
  // what the first issue asked for.
  if (!issued.fallbackCandidates().empty()) {
    context.emplace(profile, service, Json::object(), Json::object(), effectiveConnectionPolicy(),
                    features, issued.fallbackCandidates());
  }
  const VpnProfile issuedProfile = issued.profile();
  co_return home::NativeConnectPlan(home::NativeConnectAttempt(issuedProfile, std::move(issued)),
                                    std::move(context));
}

QCoro::Task<std::optional<home::NativeConnectAttempt>> HomePageState::issueFallbackConnectAttempt(
    home::BackendFallbackContext context, int position, std::uint64_t generation) {
  const auto& candidates = context.fallbackCandidates();
  // Position indexes the candidate list, and any out-of-range value, negative ones included, ends
  // the sequence with nullopt. With two candidates, positions 0 and 1 issue an attempt and
  // position 2 returns nullopt.
  if (position < 0 || position >= static_cast<int>(candidates.size())) co_return std::nullopt;
  const ConnectionFallbackCandidate candidate = candidates[static_cast<std::size_t>(position)];
  // The log shows the candidate's own index, which is not necessarily the same as position.
  addDiagnosticLog(QStringLiteral("warn"), QStringLiteral("Trying backend fallback #") %
                                               QString::number(candidate.index()) %
                                               QStringLiteral(": ") % candidate.label() % u'.');
  const platform::OperationScope life = operationScope();
  IssuedProfile issued = co_await life(context.controlPlaneService()->issueFallback(
      context.sourceProfile(), candidate, context.clientPreferences(), context.privateKeys(),
      context.publicKeys(), context.features()));
  if (!isCurrentConnectionGeneration(generation)) co_return std::nullopt;
  const VpnProfile issuedProfile = issued.profile();
  // The attempt keeps the candidate, unlike the first attempt in nativeConnectPlanForProfile, so
  // the caller can tell which fallback produced it.
  co_return home::NativeConnectAttempt(issuedProfile, std::move(issued), candidate);
}
