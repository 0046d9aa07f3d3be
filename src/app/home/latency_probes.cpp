// Starting a probe pass, running ping and applying its result.
#include "app/home/latency_probes.h"

#include <QStringDecoder>
#include <algorithm>
#include <utility>

#include "app/home/ping_rules.h"
#include "platform/clock.h"
#include "platform/process_runner.h"

namespace home {

namespace {

QString decodeUtf8(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  return utf8.decode(bytes);
}

}  // namespace

// Only disconnected and error let probes run; the switch names every enumerator with no default,
// and any value outside them also falls through to false.
bool latencyProbesHeld(ConnectionStateType state) {
  switch (state) {
    case ConnectionStateType::connected:
    case ConnectionStateType::connecting:
    case ConnectionStateType::verifying:
    case ConnectionStateType::reconnecting:
      return true;
    case ConnectionStateType::disconnected:
    case ConnectionStateType::error:
      break;
  }
  return false;
}

// Builds a new list in the same order: each server whose profile id is in serverIds is copied as
// checking with its latency cleared, and every other server is kept unchanged.
std::vector<VpnServer> withLatencyChecking(const std::vector<VpnServer>& servers,
                                           const QStringList& serverIds) {
  std::vector<VpnServer> out;
  out.reserve(servers.size());
  for (const VpnServer& server : servers) {
    out.push_back(serverIds.contains(server.profile().id())
                      ? server.copyWith(ServerHealthStatus::checking, std::optional<int>())
                      : server);
  }
  return out;
}

// Every server with a matching id is updated, not just the first; a present latency gives online,
// an empty one gives pingUnavailable with no latency, and no match gives an unchanged copy.
std::vector<VpnServer> withLatencyResult(const std::vector<VpnServer>& servers,
                                         const QString& serverId, std::optional<int> latencyMs) {
  std::vector<VpnServer> out;
  out.reserve(servers.size());
  for (const VpnServer& server : servers) {
    if (server.profile().id() != serverId) {
      out.push_back(server);
    } else if (latencyMs) {
      out.push_back(server.copyWith(ServerHealthStatus::online, latencyMs));
    } else {
      out.push_back(server.copyWith(ServerHealthStatus::pingUnavailable, std::optional<int>()));
    }
  }
  return out;
}

LatencyProbes::LatencyProbes(Reads reads, Reports reports, platform::ProcessRunner& processes,
                             const platform::Clock& clock)
    : reads_(std::move(reads)),
      reports_(std::move(reports)),
      processes_(processes),
      clock_(clock) {}

LatencyProbes::~LatencyProbes() = default;

// newGeneration runs before the state check, so even while a tunnel holds the probes, pending
// results of earlier passes are retired.
void LatencyProbes::start() {
  reports_.newGeneration();
  // Read after raising it, so every probe of this pass carries the new number; a later start
  // raises it again and these probes then report nothing.
  const std::uint64_t generation = reads_.generation();
  if (latencyProbesHeld(reads_.state())) return;
  // Servers without a probe endpoint are left out entirely and keep whatever status they had.
  std::vector<std::pair<QString, ProbeEndpoint>> kept;
  for (const VpnServer& server : reads_.servers()) {
    if (auto endpoint = probeEndpointForProfile(server.profile())) {
      kept.emplace_back(server.profile().id(), *endpoint);
    }
  }
  // With nothing to probe, no checking update is sent.
  if (kept.empty()) return;
  QStringList ids;
  for (const auto& [id, endpoint] : kept) ids.append(id);
  // One checking update for the whole batch goes out before any probe runs, so each later measured
  // report replaces a checking state.
  reports_.checking(ids);
  for (auto& [id, endpoint] : kept) {
    // start does not wait for any probe, so all probes of one pass run side by side.
    platform::fireAndForget(probe(std::move(endpoint), generation, std::move(id)));
  }
}

QCoro::Task<> LatencyProbes::probe(ProbeEndpoint endpoint, std::uint64_t generation,
                                   QString serverId) {
  const platform::OperationScope scope(lifetime_);
  // The await goes through scope, which is bound to this object's lifetime_ token.
  const std::optional<int> latency = co_await scope(measure(endpoint.host));
  // Checked after the await because mount, state and generation may all change while ping runs; a
  // probe of generation 3 that finishes after a second start raised it to 4 reports nothing.
  if (!reads_.mounted() || generation != reads_.generation() || latencyProbesHeld(reads_.state()))
    co_return;
  reports_.measured(serverId, latency);
}

QCoro::Task<std::optional<int>> LatencyProbes::measure(QString host) {
  const platform::OperationScope scope(lifetime_);
  const QString target = normalizeProbeHost(host);
  // A host that normalizes to empty, such as one starting with "-", never reaches ping.
  if (target.isEmpty()) co_return std::nullopt;
  // Taken before the process runs, so took spans the whole run, start-up included.
  const auto started = clock_.elapsed();
  const auto run = co_await platform::tryAwait(
      scope(processes_.run(kPingProgram, pingArguments(target), kPingLimit)));
  // A run that gives no value counts as no latency, as does a process that failed to start.
  if (!run) co_return std::nullopt;
  const platform::ProcessResult& result = run.value();
  if (result.failedToStart) co_return std::nullopt;
  const auto took = clock_.elapsed() - started;
  // A timed-out run counts as a nonzero exit, so unless its output holds a time it gives none.
  const int exitCode = result.timedOut ? -1 : result.exitCode;
  // Both streams are searched, since the reply line may be in either.
  const QString output =
      decodeUtf8(result.standardOutput) + QLatin1Char('\n') + decodeUtf8(result.standardError);
  // A time read from the output wins even over a nonzero exit code.
  if (const auto parsed = parsePingLatency(output)) co_return parsed;
  if (exitCode != 0) co_return std::nullopt;
  // A clean exit with no readable time falls back to the elapsed count of the whole run, at least
  // 1; an elapsed count of 0 gives 1.
  co_return std::max<int>(1, static_cast<int>(took.count()));
}

}  // namespace home
