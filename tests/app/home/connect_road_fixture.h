// The connect road's fixture, shared by its scenario files: a controller that has started up
// with the engine's streams bound, the locations and backend answers the stories use, and
// readers of what the engine and the backend saw.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/api/control_plane/service.h"
#include "app/home/public_ip_lookup.h"
#include "app/home/public_ip_rules.h"
#include "common/json.h"
#include "controller_harness.h"

namespace connect_road {

using namespace controller_harness;
using namespace std::chrono_literals;
using S = ConnectionStateType;

inline const QString kVisitor = kBase + QStringLiteral("/network/visitor");
inline const QString kProfiles = kBase + QStringLiteral("/connection-profiles");
inline const QString kSessions = kBase + QStringLiteral("/connection-sessions");
inline const QString kBaseline = QStringLiteral("203.0.113.5");
inline const QString kTunnelExit = QStringLiteral("198.51.100.7");

inline QString wireGuardConfig(
    const QString& privateKey = QStringLiteral("c2VjcmV0LWtleS1tYXJrZXItZG8tbm90LWxvZw==")) {
  return QStringLiteral(
             "[Interface]\nPrivateKey = %1\nAddress = 10.7.0.2/32\nDNS = 1.1.1.1\n\n"
             "[Peer]\nPublicKey = cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\n"
             "AllowedIPs = 0.0.0.0/0\nEndpoint = de-1.vpn.example:51820\n")
      .arg(privateKey);
}

// An imported location with its own configuration.
inline VpnProfile localProfile(QString config = wireGuardConfig()) {
  return VpnProfile(QStringLiteral("local-1"), QStringLiteral("Home"), VpnProtocol::wireGuard,
                    QStringLiteral("NO"), QStringLiteral("Oslo"), QStringLiteral("NO"),
                    std::move(config), {}, false, {});
}

// The backend's Auto location of a region: issued with fallback candidates.
inline VpnProfile autoRegion() {
  return VpnProfile(QStringLiteral("region-de"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    QString(),
                    {QStringLiteral("backend"), QStringLiteral("backend-location-kind:region"),
                     QStringLiteral("backend-selection:auto"),
                     QStringLiteral("backend-filter-region-slug:de-fra"),
                     QStringLiteral("backend-protocol-type:wireguard")},
                    true, {});
}

// An issue answer for `profileId` with a complete configuration (the key is this device's) and
// `candidates` fallback candidates, through the server named `serverName` in `city`.
inline QByteArray issueAnswer(int candidates, const char* profileId = "prof-1",
                              const char* serverName = "Frankfurt 3",
                              const char* city = "Frankfurt") {
  Json fallbacks = Json::array();
  for (int i = 1; i <= candidates; ++i) {
    fallbacks.push_back({{"server_slug", "de-fra-" + std::to_string(i)},
                         {"server_name", "Frankfurt " + std::to_string(i)},
                         {"protocol_slug", "wg"},
                         {"protocol_name", "WireGuard"},
                         {"protocol_type", "wireguard"}});
  }
  Json answer = {
      {"data",
       {{"profile_id", profileId},
        {"protocol",
         {{"name", "WireGuard"}, {"protocol_type", "wireguard"}, {"config_format", "wireguard"}}},
        {"server", {{"name", serverName}, {"region", {{"city_name", city}}}}},
        {"client_config", wireGuardConfig(QStringLiteral("{{client.private_key}}"))},
        {"fallback_candidates", fallbacks}}}};
  return QByteArray::fromStdString(answer.dump());
}

inline QByteArray visitorAnswer(bool behind, const QString& ip) {
  return QByteArray::fromStdString(
      Json{{"data", {{"is_behind_marlune", behind}, {"visitor_ip", ip}}}}.dump());
}

inline host::NetworkPath networkPath(bool reachable) {
  host::NetworkPath path;
  path.isReachable = reachable;
  path.status = reachable ? QStringLiteral("satisfied") : QStringLiteral("unsatisfied");
  return path;
}

// A task started now whose end the test looks at later.
struct Pending {
  explicit Pending(QCoro::Task<> task)
      : state(std::make_shared<testing_support::RunSyncState<void>>()) {
    testing_support::runSyncDriver(std::move(task), state);
  }
  bool done() const { return state->done; }
  std::shared_ptr<testing_support::RunSyncState<void>> state;
};

// A controller that has started up with the engine's streams bound and one location selected.
struct Road : Harness {
  explicit Road(std::vector<VpnProfile> profiles = {localProfile()}) {
    warm();
    startService();
    page.arrangeStartupReport(PlatformCapabilities(true));
    page.arrange([&profiles](ScenarioPage::Arrangement& s) {
      for (auto& p : profiles) {
        s.servers.servers.emplace_back(std::move(p), std::nullopt, ServerHealthStatus::ready);
      }
      if (!s.servers.servers.empty()) {
        s.servers.selectedProfileId = s.servers.servers.front().profile().id();
      }
    });
    page.bindNativeStreamsIfNeeded();
    states.push_back(page.displayConnectionState());
    QObject::connect(&page, &HomePageState::connectionChanged, &page, [this] {
      const S shown = page.displayConnectionState();
      if (states.empty() || states.back() != shown) states.push_back(shown);
    });
    verifyWith(true, kTunnelExit);
  }

  // Lets whatever still waits on virtual time run out against the disposed controller, so no
  // coroutine is left suspended when the timers go.
  ~Road() {
    page.dispose();
    time.advance(120s);
  }

  void verifyWith(bool behind, const QString& ip) {
    http.on(kVisitor, FakeReply::json(200, visitorAnswer(behind, ip)));
  }
  // The address shown before connecting, which becomes the verification baseline: the lookup
  // that binding the streams started finds it with its next try at the first echo service,
  // which answers nothing afterwards.
  void showPublicIp(const QString& ip) {
    const QString echo = home::publicIpEchoUrls().front().toString();
    http.on(echo, FakeReply::raw(200, ip.toUtf8(), "text/plain"));
    time.advance(home::PublicIpLookup::kRetryWait);
    ASSERT_EQ(page.state().connection.publicIp, ip);
    http.onSequence(echo, {});
  }

  std::unique_ptr<Pending> press() {
    return std::make_unique<Pending>(page.handleToggleConnection());
  }
  // Presses and lets the connect run until it is connected (about 1 s for the engine).
  void connectFully() {
    auto action = press();
    time.advance(3s);
    ASSERT_TRUE(action->done());
    ASSERT_EQ(page.state().connection.connectionState, S::connected);
  }

  // The engine calls that change the tunnel, in order.
  QStringList tunnelCalls() const {
    QStringList calls;
    for (const QString& call : engine.calls()) {
      if (call == u"requestVpnPermission" || call == u"connect" || call == u"disconnect" ||
          call == u"restartTunnel")
        calls.append(call);
    }
    return calls;
  }
  int count(const QString& method) const { return static_cast<int>(engine.calls().count(method)); }
  // Requests to the backend ("METHOD path"), without the echo services.
  QStringList backendRequests() const {
    QStringList lines;
    for (const auto& request : http.requests()) {
      const QString url = request.url.toString();
      if (url.startsWith(kBase)) {
        lines.append(QString::fromLatin1(request.method) + u' ' + url.mid(kBase.size()));
      }
    }
    return lines;
  }
  int logCount(const QString& line) const { return static_cast<int>(logLines().count(line)); }
  std::optional<QString> failureMessage() const {
    const auto& failure = page.state().connection.pendingConnectFailure;
    return failure ? failure->message() : std::nullopt;
  }

  std::vector<S> states;
};

// "profile-id event_type" of every session event sent, in order.
inline QStringList sessionEvents(const Road& h) {
  static const QRegularExpression path(QStringLiteral("/connection-sessions/([^/]+)/events$"));
  QStringList events;
  for (const auto& request : h.http.requests()) {
    const auto match = path.match(request.url.path());
    if (!match.hasMatch()) continue;
    const Json body = Json::parse(request.body.value_or(QByteArray()).toStdString());
    events.append(match.captured(1) + u' ' +
                  QString::fromStdString(body.value("event_type", std::string())));
  }
  return events;
}

}  // namespace connect_road
