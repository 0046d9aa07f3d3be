// The settings setters on the simulated engine: the record changes at once, the engine learns
// the kill switch and launch at startup in the background, and telemetry follows the switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controller_harness.h"

namespace {

using namespace std::chrono_literals;
using controller_harness::kBase;
using controller_harness::ScenarioPage;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Not;

struct SettingsTest : controller_harness::ScenarioTest {
  SettingsTest() {
    h.start();
    h.time.advance(1s);
    h.messages.clear();
  }
  const HomePreferences& prefs() const { return h.page.state().preferences; }
};

// The setter changes the record at once but reaches the engine only after the flush. The second
// toggle runs under a scripted refusal: the chosen value (false) stays in memory and in storage, a
// warning is logged and one message is shown.
TEST_F(SettingsTest, KillSwitchGoesToTheEngineWhileDisconnectedAndARefusalKeepsTheChoice) {
  h.page.setKillSwitch(true);
  EXPECT_TRUE(prefs().killSwitch());
  // Flushing runs the background engine call, so the engine's own flag is only checked after this.
  h.time.flush();
  EXPECT_TRUE(h.engine.killSwitch());
  EXPECT_THAT(h.logLines(), Contains("info: Kill switch enabled. Traffic is blocked whenever the "
                                     "tunnel is not carrying it."));

  // From here on the engine refuses setKillSwitch with code "busy", so the next toggle takes the
  // refusal path.
  h.engine.failMethod(QStringLiteral("setKillSwitch"), QStringLiteral("busy"),
                      QStringLiteral("The firewall is busy."));
  h.page.setKillSwitch(false);
  h.time.flush();
  EXPECT_FALSE(prefs().killSwitch());
  EXPECT_THAT(h.prefs.getBool(QStringLiteral("marlunevpn.kill_switch")), Eq(false));
  EXPECT_THAT(h.logLines(),
              Contains("warn: Could not apply the kill switch: The firewall is busy."));
  EXPECT_THAT(h.messages, ElementsAre("Could not apply the kill switch. The firewall is busy."));
}

// The start-up report is rearranged to have no platform capabilities, so the setter must not call
// the engine at all. The call count taken first is the baseline for that.
TEST_F(SettingsTest, WithoutLifecycleSupportOnlyThePreferenceChanges) {
  h.page.arrangeStartupReport(PlatformCapabilities::none());
  const int calls = h.callsOf("setKillSwitch");
  h.page.setKillSwitch(true);
  h.time.flush();
  EXPECT_TRUE(prefs().killSwitch());
  EXPECT_THAT(h.callsOf("setKillSwitch"), Eq(calls));
}

// There are three rounds. A null answer reads as the entry missing, so the value stays false and
// no message is shown. A normal answer keeps true. A failure while turning it off reverts to the
// earlier true and shows a message. Unlike the kill switch, what the system reports wins over what
// was asked.
TEST_F(SettingsTest, LaunchAtStartupKeepsWhatTheSystemReportsAndRevertsOnFailure) {
  // The system takes the request but reports the entry missing afterwards.
  h.engine.setMethodBehavior(QStringLiteral("setLaunchAtStartup"),
                             host::MethodBehavior::answerNull);
  h.page.setLaunchAtStartup(true);
  h.time.flush();
  EXPECT_FALSE(prefs().launchAtStartup());
  EXPECT_THAT(h.prefs.getBool(QStringLiteral("marlunevpn.launch_at_startup")), Eq(false));
  EXPECT_THAT(h.messages, IsEmpty());

  h.engine.setMethodBehavior(QStringLiteral("setLaunchAtStartup"), host::MethodBehavior::normal);
  h.page.setLaunchAtStartup(true);
  h.time.flush();
  EXPECT_TRUE(prefs().launchAtStartup());

  h.engine.failMethod(QStringLiteral("setLaunchAtStartup"), QStringLiteral("denied"),
                      QStringLiteral("The autostart folder is read-only."));
  h.page.setLaunchAtStartup(false);
  h.time.flush();
  EXPECT_TRUE(prefs().launchAtStartup());
  EXPECT_THAT(h.prefs.getBool(QStringLiteral("marlunevpn.launch_at_startup")), Eq(true));
  EXPECT_THAT(h.messages, ElementsAre("Could not update launch at startup."));
  EXPECT_THAT(h.logLines(), Contains("warn: Launch-at-startup update failed: The autostart folder "
                                     "is read-only."));
}

// Comparing the engine's total call count before and after shows these switches only touch the
// record and storage. The DNS label names the enabled filters in order.
TEST_F(SettingsTest, ThreatAndNotificationSwitchesAreStoredWithoutEngineCalls) {
  const int calls = static_cast<int>(h.engine.calls().size());
  h.page.setThreatToggle(QStringLiteral("ads"), true);
  h.page.setThreatToggle(QStringLiteral("family"), true);
  h.page.setShowNotifications(false);
  h.time.flush();
  EXPECT_TRUE(prefs().adBlocker());
  EXPECT_TRUE(prefs().familyFilter());
  EXPECT_FALSE(prefs().showNotifications());
  EXPECT_THAT(h.prefs.getBool(QStringLiteral("marlunevpn.ad_blocker")), Eq(true));
  EXPECT_THAT(h.page.dnsProtectionModeLabel(), Eq("Blocking ads, family"));
  EXPECT_THAT(static_cast<int>(h.engine.calls().size()), Eq(calls));
}

// A backend location issued and verified, so the session is reported and the heartbeat runs.
struct TelemetryTest : SettingsTest {
  // One backend region is put in the list and selected, and the issue, visitor and session
  // endpoints are scripted to succeed. A connect is then toggled and ten seconds pass, so the
  // tunnel is up when each test begins.
  TelemetryTest() {
    const VpnProfile region(
        QStringLiteral("backend-region-de-fra"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
        QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"), QString(),
        {QStringLiteral("backend"), QStringLiteral("backend-location-kind:region"),
         QStringLiteral("backend-filter-region-slug:de-fra"),
         QStringLiteral("backend-protocol-type:wireguard")},
        false, {});
    h.page.arrange([&region](ScenarioPage::Arrangement& s) {
      s.servers.servers.emplace_back(region, std::nullopt, ServerHealthStatus::ready);
      s.servers.selectedProfileId = region.id();
    });
    // This is the issue reply the connect flow receives. Its WireGuard client config points at a
    // loopback endpoint.
    const Json issued = {
        {"data",
         {{"profile_id", "prof-7"},
          {"protocol",
           {{"name", "WireGuard"}, {"protocol_type", "wireguard"}, {"config_format", "wireguard"}}},
          {"server", {{"name", "Frankfurt 1"}}},
          {"client_config",
           "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = 10.7.0.2/32\n\n[Peer]\n"
           "PublicKey = cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\nAllowedIPs = 0.0.0.0/0\n"
           "Endpoint = 127.0.0.1:51820\n"}}}};
    h.http.on(kBase + "/connection-profiles",
              FakeReply::json(200, QByteArray::fromStdString(issued.dump())));
    h.http.on(
        kBase + "/network/visitor",
        FakeReply::json(200, R"({"data":{"is_behind_marlune":true,"visitor_ip":"10.9.0.1"}})"));
    h.http.on(kBase + "/connection-sessions/", FakeReply::json(200, R"({"data":{}})"));
    // The toggle is not awaited; the ten-second advance is what lets it finish.
    platform::fireAndForget(h.page.handleToggleConnection());
    h.time.advance(10s);
  }
  // Collects the event_type of each request to the session endpoint, in send order. A request with
  // no body is parsed as an empty object, which gives an empty event name.
  QStringList sessionEvents() const {
    QStringList events;
    for (const auto& request : h.http.requests()) {
      if (!request.url.path().contains(u"/connection-sessions/")) continue;
      events.append(
          QString::fromStdString(common::parseJson(request.body.value_or(QByteArray("{}")))
                                     .value("event_type", std::string())));
    }
    return events;
  }
};

// Before the switch, a heartbeat is seen within 61 s. Turning telemetry off then sends no session
// event for 130 s. Turning it back on also sends nothing, so neither a new "connected" event nor a
// heartbeat goes out.
TEST_F(TelemetryTest, OffWhileConnectedStopsTheHeartbeatAndOnAgainSendsNothingTwice) {
  ASSERT_THAT(h.page.state().connection.connectionState, Eq(ConnectionStateType::connected));
  ASSERT_THAT(sessionEvents(), Contains("connected"));
  h.time.advance(61s);
  ASSERT_THAT(sessionEvents(), Contains("heartbeat"));

  // Dropping the recorded requests makes the following checks see only events sent after the
  // switch.
  h.http.clearRequests();
  h.page.setTelemetryEnabled(false);
  h.time.advance(130s);
  EXPECT_THAT(sessionEvents(), IsEmpty());

  h.page.setTelemetryEnabled(true);
  h.time.advance(130s);
  EXPECT_THAT(sessionEvents(), IsEmpty());
  EXPECT_TRUE(prefs().telemetryEnabled());
}

}  // namespace
