// The simulated engine behind the real bridge on virtual time, with everything it reports
// collected for the tests.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_registry.h"
#include "common/errors.h"
#include "host/simulated_vpn_engine.h"
#include "support/fake_http_transport.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"
#include "vpn_platform/method_channel_vpn_platform.h"
#include "vpn_platform/vpn_platform.h"

namespace host_tests {

using namespace std::chrono_literals;

// A complete wg-quick configuration; its private key is a marker that must never be reported.
inline const QString kSecretMarker = QStringLiteral("c2VjcmV0LWtleS1tYXJrZXItZG8tbm90LWxvZw==");
inline QString validWireGuardConfig() {
  return QStringLiteral(
             "[Interface]\nPrivateKey = %1\nAddress = 10.7.0.2/32\nDNS = 1.1.1.1\n\n"
             "[Peer]\nPublicKey = cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\n"
             "AllowedIPs = 0.0.0.0/0\nEndpoint = de-1.vpn.example:51820\n")
      .arg(kSecretMarker);
}

inline VpnProfile profileWith(QString rawConfig, QString id = QStringLiteral("de-1")) {
  return VpnProfile(std::move(id), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    std::move(rawConfig), {}, false, {QStringLiteral("1.1.1.1")});
}

// "stage id error at" with "-" for what is absent.
inline std::string describe(const VpnConnectionSnapshot& s) {
  return name(s.stage()).toStdString() + " " +
         s.activeProfileId().value_or(QStringLiteral("-")).toStdString() + " " +
         s.lastError().value_or(QStringLiteral("-")).toStdString() + " " +
         (s.connectedAtEpochMillis() ? std::to_string(*s.connectedAtEpochMillis()) : "-");
}

// The text of what a call raised: "Kind: code message".
inline std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const MissingHandlerError&) {
    return "MissingHandlerError";
  } catch (const UnsupportedError& e) {
    return std::string("UnsupportedError: ") + e.what();
  } catch (const PlatformError& e) {
    return "PlatformError: " + e.code().toStdString() + " " + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "none";
}

// A task started now whose end the test looks at later.
template <class T>
struct Pending {
  explicit Pending(QCoro::Task<T> task)
      : state(std::make_shared<testing_support::RunSyncState<T>>()) {
    testing_support::runSyncDriver(std::move(task), state);
  }
  bool done() const { return state->done; }
  std::shared_ptr<testing_support::RunSyncState<T>> state;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    snapshotSubscription = platform.watchConnectionSnapshots().listen(
        [this](const VpnConnectionSnapshot& s) {
          timeline.push_back(std::to_string(time.elapsed().count()) + "ms " + describe(s));
        },
        [this](std::exception_ptr) { ++streamErrors; });
    logSubscription = platform.watchLogs().listen(
        [this](const VpnLogEntry& e) {
          logEvents.push_back(e.level() + QStringLiteral(": ") + e.message());
        },
        [this](std::exception_ptr) { ++streamErrors; });
  }

  VpnConnectionSnapshot currentSnapshot() { return runSync(platform.getConnectionSnapshot()); }
  std::string current() { return describe(currentSnapshot()); }
  std::string nowMillis() const { return std::to_string(time.now().toMSecsSinceEpoch()); }

  VirtualTime time;
  channels::ChannelRegistry registry;
  QStringList logLines;            // what reached the engine's LogSink
  FakeHttpTransport nodes{&time};  // the handshakes; unrouted URLs answer 404
  host::SimulatedVpnEngine engine{registry, time, time,
                                  [this](const QString& level, const QString& message) {
                                    logLines.append(level + QStringLiteral(": ") + message);
                                  },
                                  &nodes};
  MethodChannelVpnPlatform bridge{registry, time};
  VpnPlatform platform{bridge};

  std::vector<std::string> timeline;  // "<elapsed>ms <snapshot>" as the stream delivered them
  QStringList logEvents;              // the log channel's entries
  int streamErrors = 0;
  channels::StreamSubscription snapshotSubscription;
  channels::StreamSubscription logSubscription;
};

}  // namespace host_tests
