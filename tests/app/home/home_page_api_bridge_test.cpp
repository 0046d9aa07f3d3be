// The API bridge on a scripted backend: connect plans for local and backend locations with
// their WireGuard keys, fallback attempts, cancels, and the foreground endpoint refresh.
#include "app/home/home_page_api_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api/control_plane/wireguard_key_store.h"
#include "app/api/marlune_api_response.h"
#include "app/home/friendly_api_error.h"
#include "connect_road_fixture.h"
#include "controller_harness.h"

using namespace controller_harness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

const char* kIssuedConfig =
    "[Interface]\nPrivateKey = a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s=\n"
    "Address = 10.70.1.44/32\n\n[Peer]\nPublicKey = cHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHA=\n"
    "Endpoint = 198.51.100.20:51820\nAllowedIPs = 0.0.0.0/0\n";

QByteArray issueAnswer(bool withFallbacks = false) {
  Json data = {
      {"profile_id", "prof-1"},
      {"protocol",
       {{"name", "WireGuard"}, {"protocol_type", "wireguard"}, {"config_format", "wireguard"}}},
      {"server", {{"name", "Frankfurt 3"}}},
      {"client_config", kIssuedConfig}};
  if (withFallbacks) {
    data["fallback_candidates"] = Json::parse(
        R"([{"server_slug":"de-fra-4","server_name":"Frankfurt 4","protocol_slug":"wg",
             "protocol_name":"WireGuard","protocol_type":"wireguard"},
            {"server_slug":"de-ber-1","protocol_slug":"wg","protocol_type":"wireguard"}])");
  }
  return QByteArray::fromStdString(Json{{"data", data}}.dump());
}

VpnProfile backendProfile(VpnProtocol protocol, QStringList extraTags) {
  QStringList tags = {QStringLiteral("backend"), QStringLiteral("backend-location-kind:region"),
                      QStringLiteral("backend-selection:auto"),
                      QStringLiteral("backend-filter-region-slug:de-fra")};
  tags += extraTags;
  return VpnProfile("region-de-fra", "Frankfurt", protocol, "Germany", "Frankfurt", "", "", tags,
                    false, {});
}

struct BridgeHarness : Harness {
  BridgeHarness() {
    warm();
    startService();
    http.clearRequests();
  }
  std::optional<home::NativeConnectPlan> plan(const VpnProfile& profile) {
    return drive(
        page.nativeConnectPlanForProfile(profile, page.state().connection.connectionGeneration));
  }
  // The user's stop of the tunnel the engine runs: it moves the connection generation on.
  void stopTheEnginesTunnel() {
    page.arrangeStartupReport(PlatformCapabilities(true), engine.stage());
    platform::fireAndForget(page.handleToggleConnection());
  }
  int keyGenerations() const {
    return static_cast<int>(engine.calls().count(QStringLiteral("generateWireGuardKeyPair")));
  }
  Json issueBody() const {
    for (const auto& request : http.requests()) {
      if (request.url.path().endsWith(u"/connection-profiles")) {
        return Json::parse(request.body->toStdString());
      }
    }
    return Json();
  }
};

}  // namespace

TEST(ApiBridgeConnectPlanTest, LocalProfileNeedsNoKeysNetworkOrStore) {
  // Up through an issued profile whose session the backend has been told of.
  connect_road::Road h({connect_road::autoRegion()});
  h.http.on(connect_road::kProfiles, FakeReply::json(201, connect_road::issueAnswer(0)));
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  h.connectFully();
  ASSERT_TRUE(h.page.state().connection.connectedReportedProfileId.has_value());
  ASSERT_TRUE(h.page.state().connection.publicIpVerifiedReportedProfileId.has_value());
  const auto secureBefore = h.secure.entries();
  const auto requestsBefore = h.http.requests().size();
  const int keysBefore = h.count(QStringLiteral("generateWireGuardKeyPair"));
  // A configuration of its own wins over the backend tag.
  const VpnProfile local("manual-1", "Manual", VpnProtocol::wireGuard, "Germany", "Berlin", "",
                         kIssuedConfig, {"backend"}, false, {});

  const auto plan = h.drive(
      h.page.nativeConnectPlanForProfile(local, h.page.state().connection.connectionGeneration));

  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->attempt().profile(), local);
  EXPECT_FALSE(plan->attempt().issuedProfile().has_value());
  EXPECT_FALSE(plan->fallbackContext().has_value());
  EXPECT_EQ(h.http.requests().size(), requestsBefore);
  EXPECT_EQ(h.count(QStringLiteral("generateWireGuardKeyPair")), keysBefore);
  EXPECT_EQ(h.secure.entries(), secureBefore);
  EXPECT_FALSE(h.page.state().connection.activeIssuedProfile.has_value());
  EXPECT_FALSE(h.page.state().connection.connectedReportedProfileId.has_value());
  EXPECT_FALSE(h.page.state().connection.publicIpVerifiedReportedProfileId.has_value());
}

TEST(ApiBridgeConnectPlanTest, BackendProfileBeforeTheServiceExists) {
  Harness h;
  const auto error = driveOnVirtualTimeError(
      h.time, h.page.nativeConnectPlanForProfile(backendProfile(VpnProtocol::wireGuard, {}), 0));
  ASSERT_TRUE(error);
  EXPECT_EQ(platform::errorText(error), QStringLiteral("Backend API is not ready yet."));
  EXPECT_THAT(h.http.requests(), IsEmpty());
}

TEST(ApiBridgeConnectPlanTest, OpenVpnLocationIsIssuedWithoutKeys) {
  BridgeHarness h;
  h.http.on(kBase + "/connection-profiles", FakeReply::json(201, issueAnswer()));

  const auto plan =
      h.plan(backendProfile(VpnProtocol::openVpn, {"backend-protocol-type:openvpn",
                                                   "backend-available-protocol-type:vless"}));

  ASSERT_TRUE(plan.has_value());
  ASSERT_TRUE(plan->attempt().issuedProfile().has_value());
  EXPECT_EQ(plan->attempt().issuedProfile()->profileId(), QStringLiteral("prof-1"));
  EXPECT_EQ(plan->attempt().profile(), plan->attempt().issuedProfile()->profile());
  EXPECT_FALSE(plan->fallbackContext().has_value());
  EXPECT_EQ(h.keyGenerations(), 0);
  for (const auto& [key, value] : h.secure.entries()) {
    EXPECT_FALSE(key.endsWith(u".private")) << key.toStdString();
  }
  EXPECT_THAT(h.logLines(),
              Contains("debug: Connection profile DNS features: {\"ad_blocker\":false,"
                       "\"tracker_blocker\":false,\"malware_shield\":false,"
                       "\"family_filter\":false}"));
}

TEST(ApiBridgeConnectPlanTest, AmneziaWgThenWireGuardKeysAndAFallbackContext) {
  BridgeHarness h;
  h.http.on(kBase + "/connection-profiles", FakeReply::json(201, issueAnswer(true)));
  const VpnProfile source = backendProfile(
      VpnProtocol::singBox,
      {"backend-protocol-type:AmneziaWG", "backend-available-protocol-type:wireguard"});

  const auto plan = h.plan(source);

  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(h.keyGenerations(), 2);
  const Json keys = h.issueBody().value("client_public_keys", Json::object());
  std::vector<std::string> order;
  for (const auto& [key, value] : keys.items()) order.push_back(key);
  EXPECT_THAT(order, ElementsAre("amneziawg", "wireguard"));
  for (const char* protocolKey : {"amneziawg", "wireguard"}) {
    const QString prefix = WireGuardKeyStore::keyPrefix(source.id(), protocolKey);
    EXPECT_TRUE(h.secure.entries().contains(prefix + ".public")) << protocolKey;
  }

  ASSERT_TRUE(plan->fallbackContext().has_value());
  const auto& context = *plan->fallbackContext();
  EXPECT_EQ(context.sourceProfile(), source);
  EXPECT_EQ(context.fallbackCandidates().size(), 2u);
  std::vector<std::string> privateOrder;
  for (const auto& [key, value] : context.privateKeys().items()) privateOrder.push_back(key);
  EXPECT_THAT(privateOrder, ElementsAre("amneziawg", "wireguard"));

  // A fallback uses the same keys and no new ones.
  h.http.on(kBase + "/connection-profiles", FakeReply::json(201, issueAnswer()));
  const auto attempt = h.drive(h.page.issueFallbackConnectAttempt(context, 0, 0));
  ASSERT_TRUE(attempt.has_value());
  EXPECT_TRUE(attempt->fallbackCandidate().has_value());
  EXPECT_EQ(h.keyGenerations(), 2);
  EXPECT_THAT(h.logLines(), Contains(QStringLiteral("warn: Trying backend fallback #1: ") +
                                     context.fallbackCandidates()[0].label() + u'.'));

  const int linesBefore = static_cast<int>(h.logLines().size());
  EXPECT_FALSE(h.drive(h.page.issueFallbackConnectAttempt(context, 2, 0)).has_value());
  EXPECT_FALSE(h.drive(h.page.issueFallbackConnectAttempt(context, -1, 0)).has_value());
  EXPECT_EQ(h.logLines().size(), linesBefore);
}

TEST(ApiBridgeConnectPlanTest, CancelDuringTheIssueCall) {
  BridgeHarness h;
  h.engineAlreadyConnected(importedProfile());
  h.http.on(kBase + "/connection-profiles", FakeReply::json(201, issueAnswer()).after(3s));

  auto planning = h.page.nativeConnectPlanForProfile(backendProfile(VpnProtocol::wireGuard, {}), 0);
  h.time.advance(1s);
  EXPECT_EQ(h.http.requests().size(), 1u);
  h.stopTheEnginesTunnel();

  EXPECT_FALSE(h.drive(std::move(planning)).has_value());
  EXPECT_THAT(h.logLines(), Contains("debug: Ignoring stale issued profile after cancel."));
}

TEST(ApiBridgeConnectPlanTest, CancelBeforeTheIssueCallMakesNoCall) {
  BridgeHarness h;
  h.engineAlreadyConnected(importedProfile());
  h.engine.holdCalls(QStringLiteral("generateWireGuardKeyPair"));
  auto planning = h.page.nativeConnectPlanForProfile(backendProfile(VpnProtocol::wireGuard, {}), 0);
  h.time.flush();
  h.stopTheEnginesTunnel();
  h.engine.releaseCalls(QStringLiteral("generateWireGuardKeyPair"));

  EXPECT_FALSE(h.drive(std::move(planning)).has_value());
  EXPECT_THAT(h.http.requests(), IsEmpty());
  EXPECT_THAT(h.logLines(), Not(Contains("debug: Ignoring stale issued profile after cancel.")));
}

TEST(ApiBridgeForegroundTest, SkippedWhileATunnelIsWanted) {
  BridgeHarness h;
  // Start-up takes the wish for a tunnel from the engine's stage.
  h.engineAlreadyConnected(importedProfile());
  h.page.arrangeStartupReport(PlatformCapabilities(true), h.engine.stage());
  h.drive(h.page.refreshApiEndpointsIfNeededOnForeground());
  EXPECT_THAT(h.logLines(), Contains("debug: Skipping /client/bootstrap-config (foreground); VPN "
                                     "session is active or connecting."));
  EXPECT_THAT(h.http.requests(), IsEmpty());

  Harness noService;
  noService.drive(noService.page.refreshApiEndpointsIfNeededOnForeground());
  EXPECT_THAT(noService.logLines(), IsEmpty());
}

namespace {

QCoro::Task<int> pingStatus(MarluneApiClient& client, ControlPlaneStore&, MarluneClientMetadata) {
  const MarluneApiResponse response = co_await client.get(QStringLiteral("/ping"));
  co_return response.statusCode();
}

QCoro::Task<QString> metadataClient(AccountService&, MarluneClientMetadata metadata) {
  co_return metadata.client();
}

}  // namespace

TEST(ApiBridgeClientTest, AccountServiceActionGetsTheMetadata) {
  Harness h;
  h.warm();
  EXPECT_FALSE(h.drive(h.page.withAccountService<QString>(metadataClient)).isEmpty());
}

TEST(ApiBridgeClientTest, ActionResultOrErrorPassesThrough) {
  Harness h;
  h.warm();
  h.http.on(kBase + "/ping", FakeReply::json(204, ""));
  EXPECT_EQ(h.drive(h.page.withApiClient<int>(pingStatus)), 204);
  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/ping"));

  h.http.on(kBase + "/ping", FakeReply::json(409, R"({"detail":"Device limit reached"})"));
  const auto error = driveOnVirtualTimeError(h.time, h.page.withApiClient<int>(pingStatus));
  ASSERT_TRUE(error);
  EXPECT_EQ(home::friendlyApiError(error), QStringLiteral("Device limit reached"));
}

// A backend's error text is quoted in the log line of the failure; a secret it echoes (the user
// information of a URL) reaches neither the diagnostics file nor the in-memory log.
TEST(ApiBridgeLogTest, ABackendErrorQuotingAUrlPasswordIsLoggedRedacted) {
  Harness h;
  h.warm();
  h.http.on(kBase + "/access/summary",
            FakeReply::json(502, R"({"message":"upstream https://node:pw-7731@relay.test/x down"})"));
  const auto service = h.startService();
  h.drive(h.page.refreshBackendCatalog(service));
  h.time.advance(1s);

  // The failure is logged with the body it quotes, less the secret.
  const QByteArray file = h.files.read(QStringLiteral("/fake/app-support/diagnostics.log"));
  EXPECT_TRUE(file.contains("HTTP 502"));
  EXPECT_TRUE(file.contains("relay.test/x down"));
  EXPECT_FALSE(file.contains("pw-7731"));
  int quoting = 0;
  for (const auto& line : h.logLines()) {
    EXPECT_FALSE(line.contains(QStringLiteral("pw-7731"))) << line.toStdString();
    quoting += line.contains(QStringLiteral("relay.test/x down")) ? 1 : 0;
  }
  EXPECT_GE(quoting, 1);
}
