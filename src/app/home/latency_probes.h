// Latency probes of the location list: one ping per location whose own configuration names a
// server host, all at once, only while no tunnel is up or being set up. Each start begins a new
// generation; results of an older one, or that arrive once a tunnel is up or being set up, are
// dropped. It reads the list and the state through `Reads` and reports through `Reports`.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/home/home_state_models.h"
#include "app/home/probe_endpoints.h"
#include "platform/async.h"

namespace platform {
class Clock;
class ProcessRunner;
}  // namespace platform

namespace home {

// True while a tunnel is up or being set up (connected, connecting, verifying, reconnecting): no
// probe starts and no result applies, since ping would measure the tunnel's path.
bool latencyProbesHeld(ConnectionStateType state);

// The list with every server of `serverIds` checking and without latency.
std::vector<VpnServer> withLatencyChecking(const std::vector<VpnServer>& servers,
                                           const QStringList& serverIds);
// The list with every server of `serverId` online with the latency, or pingUnavailable without
// one when the probe gave none.
std::vector<VpnServer> withLatencyResult(const std::vector<VpnServer>& servers,
                                         const QString& serverId, std::optional<int> latencyMs);

class LatencyProbes {
 public:
  // Ping's own reply wait is 4 s; a process still running at this limit is killed.
  static constexpr std::chrono::milliseconds kPingLimit{2800};

  struct Reads {
    std::function<bool()> mounted;
    std::function<ConnectionStateType()> state;
    // The location list; a server is known by its profile's id. Read at once, never kept.
    std::function<const std::vector<VpnServer>&()> servers;
    // The controller's latencyProbeGeneration: whoever raises it drops the pending results.
    std::function<std::uint64_t()> generation;
  };
  struct Reports {
    // One state update: each of these servers is checking, with no latency
    // (withLatencyChecking).
    std::function<void(const QStringList& serverIds)> checking;
    // One state update: online with the latency, or pingUnavailable without one
    // (withLatencyResult).
    std::function<void(const QString& serverId, std::optional<int> latencyMs)> measured;
    // One state update: latencyProbeGeneration moves on, retiring every earlier pass.
    std::function<void()> newGeneration;
  };

  LatencyProbes(Reads reads, Reports reports, platform::ProcessRunner& processes,
                const platform::Clock& clock);
  ~LatencyProbes();
  LatencyProbes(const LatencyProbes&) = delete;
  LatencyProbes& operator=(const LatencyProbes&) = delete;

  // Retires every earlier probe, then probes every location with a probe host; returns at once.
  void start();
  // The current latencyProbeGeneration.
  std::uint64_t generation() const { return reads_.generation(); }

  // One probe: applied only while the generation is current and no tunnel is held.
  QCoro::Task<> probe(ProbeEndpoint endpoint, std::uint64_t generation, QString serverId);
  // The round trip to `host` in milliseconds, or none; never fails.
  QCoro::Task<std::optional<int>> measure(QString host);

 private:
  Reads reads_;
  Reports reports_;
  platform::ProcessRunner& processes_;
  const platform::Clock& clock_;
  platform::LifetimeToken lifetime_;
};

}  // namespace home
