// The connection controller on the real seams: the backend over HTTPS, the OS keychain, the
// app-support folder, ping and the diagnostics file, with the native engine behind the root's
// channels. main() makes one after the native side, so the controller's last disconnect and
// badge clear still reach it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "app/api/marlune_api_config.h"
#include "common/log_sink.h"

class HomePageState;

namespace channels {
class ChannelRegistry;
}
namespace platform {
class Clock;
class HttpTransport;
class PreferencesStore;
class ProcessRunner;
class Timers;
}  // namespace platform

class HomeControllerRoot {
 public:
  // What the controller reaches beyond the application: main() gives the machine's own.
  struct Machine {
    // Holds the diagnostics log and the secure store's encrypted file.
    QString appSupportDirectory;
    // Every request the controller makes. The root keeps it and lets it go after the
    // controller and before the stores: the requests it still holds end as failures, and the
    // code they resume may still write to a store.
    std::unique_ptr<platform::HttpTransport> http;
    // The ping command of the latency probes; must outlive the root.
    platform::ProcessRunner& processes;
    // The base URLs this build knows.
    MarluneApiBuildSettings build = MarluneApiBuildSettings::compiled();
  };

  // Everything given must outlive the root; `preferences` is the application's one store.
  HomeControllerRoot(channels::ChannelRegistry& registry, platform::Clock& clock,
                     platform::Timers& timers, platform::PreferencesStore& preferences,
                     Machine machine);
  // Disposes the controller first.
  ~HomeControllerRoot();
  HomeControllerRoot(const HomeControllerRoot&) = delete;
  HomeControllerRoot& operator=(const HomeControllerRoot&) = delete;

  // Follows the application's lifecycle and starts the start-up; returns at once.
  void start();
  HomePageState& page();
  // The stores' log: the diagnostics log, and the first store that cannot be read or written
  // shown to the user.
  LogSink storeLog();
  // The application's quit: the controller goes and the settings saves still queued reach the
  // disk (bounded); the root may be destroyed once it has completed.
  QCoro::Task<> shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
