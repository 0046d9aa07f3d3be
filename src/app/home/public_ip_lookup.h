// The controller's public-IP lookup: the address the dashboard shows and, while no tunnel is up,
// the baseline the connect road compares the tunnel's exit with. While connected it asks the
// backend's visitor check first, then three outside echo services one after another; a pass is
// tried up to 8 times 1 s apart. It reads the controller's public-IP fields through `Reads` and
// asks for every change through `Reports`; a clear (a new generation) retires a running lookup.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "app/home/home_state_models.h"
#include "platform/async.h"
#include "platform/clock.h"

namespace platform {
class HttpTransport;
}

namespace home {

class PublicIpLookup {
 public:
  static constexpr int kTries = 8;
  static constexpr std::chrono::seconds kRetryWait{1};
  // Each echo request: opening, the response, and reading the body.
  static constexpr std::chrono::seconds kEchoStepLimit{5};
  // An address is a few bytes; a longer echo body is not an answer.
  static constexpr qint64 kEchoMaxBodyBytes = 64 * 1024;

  struct Reads {
    std::function<bool()> mounted;
    std::function<std::uint64_t()> generation;  // publicIpGeneration
    std::function<ConnectionStateType()> state;
    std::function<std::optional<QString>()> publicIp;
    std::function<std::optional<QString>()> baseline;  // preVpnPublicIp
    std::function<bool()> lookupRunning;
    // The backend's visitor address (SessionEvents::lookupBackendVisitorIp).
    std::function<QCoro::Task<std::optional<QString>>()> backendVisitorIp;
  };
  struct Reports {
    // publicIpLookupRunning := running.
    std::function<void(bool running)> lookupRunningChanged;
    // publicIp := address, and preVpnPublicIp := address when `asBaseline`.
    std::function<void(const QString& address, bool asBaseline)> addressFound;
  };
  using States = std::set<ConnectionStateType>;

  PublicIpLookup(Reads reads, Reports reports, platform::HttpTransport& http,
                 platform::Timers& timers, QList<QUrl> echoUrls);
  ~PublicIpLookup();
  PublicIpLookup(const PublicIpLookup&) = delete;
  PublicIpLookup& operator=(const PublicIpLookup&) = delete;

  // The lookup that fits the current state (publicIpLookupPlan), if any.
  void ensureLookupForCurrentState();
  // Starts `refresh` for the current generation without waiting, unless an address is shown or
  // a lookup runs.
  void ensureLookup(States allowed, std::chrono::milliseconds delay);
  // One lookup; completes when it ends. A lookup whose generation is retired ends at its next
  // check without touching anything.
  QCoro::Task<> refresh(States allowed, std::uint64_t generation, std::chrono::milliseconds delay);
  // The backend (while connected), then each echo service in order.
  QCoro::Task<std::optional<QString>> lookup();
  // One echo request over a connection of its own, aborted (its connection closed) when the
  // request's limits or the body's cap run out; any failure gives none.
  QCoro::Task<std::optional<QString>> lookupFrom(QUrl url);

 private:
  QCoro::Task<> tries(States allowed, std::uint64_t generation, std::chrono::milliseconds delay);
  bool current(std::uint64_t generation) const;
  bool connected() const;

  Reads reads_;
  Reports reports_;
  platform::HttpTransport& http_;
  QList<QUrl> echoUrls_;
  platform::LifetimeToken lifetime_;
  // The delay and the waits between tries; they end with the lookup.
  platform::OwnedSleeps sleeps_;
};

}  // namespace home
