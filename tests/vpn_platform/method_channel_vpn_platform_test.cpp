// The bridge against a scripted native handler: which channel failures each operation tolerates,
// the argument maps it sends, and how the event streams read the engine's events.
#include "vpn_platform/method_channel_vpn_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "channels/channel_registry.h"
#include "common/errors.h"
#include "common/json.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"
#include "vpn_platform/vpn_platform.h"

using channels::ChannelRegistry;
using channels::EventSink;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// Drives the VpnPlatform facade through MethodChannelVpnPlatform against a ChannelRegistry whose
// native side is scripted per method, and pins each operation's outcome as text. A ScriptedNative
// records every call and answers from its reply table through respond. operations() maps each
// facade operation to a lambda that runs it synchronously and describes its result, and outcome
// folds thrown errors into strings, so whole tables of expected outcomes compare with plain
// equality. Stream tests install a NativeStream on a named event channel, push events through its
// sink and gather values and error texts with a Collector.
const QString kChannel = QStringLiteral("vpn_platform");

// What the scripted native side answers to a method.
struct Reply {
  // Picks how respond answers: value returns json, missing throws MissingHandlerError as though
  // the native side lacked the method, and engineError throws one fixed PlatformError with code
  // E42 and a details map.
  enum Kind { value, missing, engineError } kind = value;
  Json json;
};

// The fixture shares it with the installed handler by pointer, so replies set after installNative
// still take effect and calls accumulate across all operations of one test.
struct ScriptedNative {
  std::map<QString, Reply> replies;  // methods without a reply answer null
  // Each invocation in arrival order as the method name and its raw argument Json, including
  // invocations that end in a thrown error.
  std::vector<std::pair<QString, Json>> calls;
};

// Answers null for a method with no entry, throws for missing and engineError entries, and
// otherwise returns a copy of the scripted json.
QCoro::Task<Json> respond(ScriptedNative* native, QString method, Json arguments) {
  // Recorded before any throw, so AHandlerWithoutTheMethodCountsAsMissing can count one call per
  // operation even though every one of them raises MissingHandlerError.
  native->calls.emplace_back(method, arguments);
  const auto it = native->replies.find(method);
  if (it == native->replies.end()) co_return Json();
  switch (it->second.kind) {
    case Reply::missing:
      throw MissingHandlerError(method, kChannel);
    case Reply::engineError:
      // The details map lets EngineErrorsReachTheCallerUnchanged check that details pass through
      // as well as code and message.
      throw PlatformError(QStringLiteral("E42"), QStringLiteral("engine says no"),
                          Json{{"detail", 1}});
    case Reply::value:
      break;
  }
  co_return Json(it->second.json);
}

// The three flags as 0 or 1 digits in the order lifecycle, traffic stats, split tunnel; a map
// setting only the first two gives caps(110).
std::string describe(const PlatformCapabilities& c) {
  return "caps(" + std::to_string(c.supportsLifecycle()) +
         std::to_string(c.supportsTrafficStats()) + std::to_string(c.supportsSplitTunnel()) + ")";
}

// Stage name, active profile id, last error and connection time, each absent optional shown as a
// dash, so the neutral snapshot reads snapshot(disconnected,-,-,-).
std::string describe(const VpnConnectionSnapshot& s) {
  return "snapshot(" + name(s.stage()).toStdString() + "," +
         s.activeProfileId().value_or(QStringLiteral("-")).toStdString() + "," +
         s.lastError().value_or(QStringLiteral("-")).toStdString() + "," +
         (s.connectedAtEpochMillis() ? std::to_string(*s.connectedAtEpochMillis()) : "-") + ")";
}

std::string describe(const WireGuardKeyPair& k) {
  return "keys(" + k.privateKey().toStdString() + "," + k.publicKey().toStdString() + ")";
}

std::string describe(bool b) { return b ? "true" : "false"; }

// The outcome of one operation as text: its result, or the kind (and text) of what it raised.
std::string outcome(const std::function<std::string()>& run) {
  // The specific kinds are caught before std::exception, so any that derive from it are still
  // named by their own kind; only UnsupportedError and PlatformError keep their text, the latter
  // prefixed with its code, as in PlatformError: E42 engine says no.
  try {
    return run();
  } catch (const MissingHandlerError&) {
    return "MissingHandlerError";
  } catch (const UnsupportedError& e) {
    return std::string("UnsupportedError: ") + e.what();
  } catch (const TypeError&) {
    return "TypeError";
  } catch (const RangeError&) {
    return "RangeError";
  } catch (const PlatformError& e) {
    return "PlatformError: " + e.code().toStdString() + " " + e.what();
  } catch (const std::exception& e) {
    // Any other std::exception becomes text behind other:, so it shows up as a failed comparison
    // in a table loop instead of ending the test.
    return std::string("other: ") + e.what();
  }
}

// A WireGuard profile with a raw configuration, one tag and one DNS server;
// ArgumentsTravelAsMapsInTheirKeyOrder compares what connect sends against this profile's toMap.
VpnProfile sampleProfile() {
  return VpnProfile(QStringLiteral("de-1"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    QStringLiteral("[Interface]\nPrivateKey = x\n"), {QStringLiteral("tier:free")},
                    false, {QStringLiteral("1.1.1.1")}, QStringLiteral("standard"),
                    QStringLiteral("block"));
}

// Every operation of the facade with a method call behind it, run to its outcome.
const std::map<std::string, std::function<std::string(const VpnPlatform&)>>& operations() {
  // Built once as a function-local static. Each lambda blocks on the operation with runSync; for
  // operations without a result the comma operator drops the call's value and yields done, so
  // every operation produces a string.
  static const std::map<std::string, std::function<std::string(const VpnPlatform&)>> ops = {
      {"initialize", [](auto& p) { return runSync(p.initialize()), std::string("done"); }},
      {"getCapabilities", [](auto& p) { return describe(runSync(p.getCapabilities())); }},
      {"requestVpnPermission", [](auto& p) { return describe(runSync(p.requestVpnPermission())); }},
      {"connect",
       [](auto& p) { return runSync(p.connect(sampleProfile(), true)), std::string("done"); }},
      {"disconnect", [](auto& p) { return runSync(p.disconnect()), std::string("done"); }},
      {"restartTunnel", [](auto& p) { return describe(runSync(p.restartTunnel())); }},
      {"getConnectionSnapshot",
       [](auto& p) { return describe(runSync(p.getConnectionSnapshot())); }},
      {"setKillSwitch",
       [](auto& p) { return runSync(p.setKillSwitch(true)), std::string("done"); }},
      {"getLaunchAtStartup", [](auto& p) { return describe(runSync(p.getLaunchAtStartup())); }},
      {"setLaunchAtStartup",
       [](auto& p) { return runSync(p.setLaunchAtStartup(false)), std::string("done"); }},
      {"generateWireGuardKeyPair",
       [](auto& p) { return describe(runSync(p.generateWireGuardKeyPair())); }},
  };
  return ops;
}

// Members are constructed in declaration order, which matters here: bridge takes registry and
// time, and platform takes bridge.
class BridgeTest : public ::testing::Test {
 protected:
  // Until this runs the registry has no handler on kChannel at all; the lambda captures only a
  // pointer to native, so later reply changes are seen.
  void installNative() {
    registry.setMethodHandler(kChannel, [native = &native](QString method, Json arguments) {
      return respond(native, std::move(method), std::move(arguments));
    });
  }
  // Overwrites any earlier reply for the method, so one test can script the same method
  // differently from case to case.
  void reply(const char* method, Reply r) { native.replies[QString::fromUtf8(method)] = r; }
  // The lookup with at sits inside the lambda, so an unknown operation name becomes an other: text
  // from std::out_of_range instead of escaping.
  std::string run(const std::string& method) {
    return outcome([&] { return operations().at(method)(platform); });
  }

  VirtualTime time;
  ChannelRegistry registry;
  ScriptedNative native;
  MethodChannelVpnPlatform bridge{registry, time};
  VpnPlatform platform{bridge};
};

// The neutral snapshot several operations fall back to: stage disconnected with no profile, error
// or connection time.
const std::string kDisconnected = "snapshot(disconnected,-,-,-)";
const std::string kNoCapabilities = "caps(000)";
// Connect is, besides key generation, the only operation in the missing column that fails.
const std::string kConnectMissing =
    "UnsupportedError: Native VPN bridge is not implemented yet for this platform.";
// Given for a null answer, while a map with an empty or absent key gives kKeysEmpty instead.
const std::string kKeysUnavailable = "UnsupportedError: WireGuard key generation is unavailable.";
const std::string kKeysEmpty = "UnsupportedError: WireGuard key generation returned empty keys.";

struct ColumnCase {
  const char* method;
  std::string expected;
};

// The "missing" column: with no native implementation, queries give neutral answers, informing
// calls are silent, connect and key generation fail.
const ColumnCase kMissingColumn[] = {
    {"initialize", "done"},
    {"getCapabilities", kNoCapabilities},
    {"requestVpnPermission", "false"},
    {"connect", kConnectMissing},
    {"disconnect", "done"},
    {"restartTunnel", "false"},
    {"getConnectionSnapshot", kDisconnected},
    {"setKillSwitch", "done"},
    {"getLaunchAtStartup", "false"},
    {"setLaunchAtStartup", "done"},
    {"generateWireGuardKeyPair", "MissingHandlerError"},
};

// The same table is reused by the next test, showing that no handler at all and a handler lacking
// the method give identical outcomes.
TEST_F(BridgeTest, WithoutAnyNativeHandlerStartUpCompletesAndConnectFails) {
  for (const auto& c : kMissingColumn) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(run(c.method), c.expected);
  }
}

TEST_F(BridgeTest, AHandlerWithoutTheMethodCountsAsMissing) {
  installNative();
  for (const auto& c : kMissingColumn) reply(c.method, {Reply::missing, {}});
  for (const auto& c : kMissingColumn) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(run(c.method), c.expected);
  }
  // One call per operation shows no operation retries or falls back to a second method after
  // MissingHandlerError.
  EXPECT_EQ(native.calls.size(), std::size(kMissingColumn));
}

TEST_F(BridgeTest, NullAnswersGiveTheNeutralAnswer) {
  installNative();  // every method answers null
  // With a handler present but no replies, every method answers null: connect now completes, and
  // key generation fails as unavailable rather than with MissingHandlerError.
  const ColumnCase cases[] = {
      {"initialize", "done"},
      {"getCapabilities", kNoCapabilities},
      {"requestVpnPermission", "false"},
      {"connect", "done"},
      {"disconnect", "done"},
      {"restartTunnel", "false"},
      {"getConnectionSnapshot", kDisconnected},
      {"setKillSwitch", "done"},
      {"getLaunchAtStartup", "false"},
      {"setLaunchAtStartup", "done"},
      {"generateWireGuardKeyPair", kKeysUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(run(c.method), c.expected);
  }
}

TEST_F(BridgeTest, EngineErrorsReachTheCallerUnchanged) {
  installNative();
  // Every operation, including those that tolerate a missing handler or a null answer, lets a
  // PlatformError reach the caller with its code and message.
  for (const auto& [method, op] : operations()) reply(method.c_str(), {Reply::engineError, {}});
  for (const auto& [method, op] : operations()) {
    SCOPED_TRACE(method);
    EXPECT_EQ(run(method), "PlatformError: E42 engine says no");
  }
  // The details survive too.
  try {
    // Disconnect completes quietly when the handler is missing, yet its PlatformError still
    // arrives with the details map.
    runSync(platform.disconnect());
    FAIL() << "disconnect did not fail";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.details(), (Json{{"detail", 1}}));
  }
}

TEST_F(BridgeTest, AnswersAreReadIntoRecords) {
  installNative();
  struct Case {
    const char* name;
    const char* method;
    Json answer;
    std::string expected;
  };
  // Cases run in order on one fixture, each reply replacing the last for its method. The fraction
  // of connectedAtEpochMillis is dropped; a stage not matching by exact case reads as disconnected
  // while lastError is kept; a key pair ignores extra fields; an empty or absent key gives
  // kKeysEmpty; answers to setKillSwitch and connect are not used.
  const Case cases[] = {
      {"capabilities without split tunnel", "getCapabilities",
       Json::parse(R"({"supportsLifecycle": true, "supportsTrafficStats": true})"), "caps(110)"},
      {"permission granted", "requestVpnPermission", true, "true"},
      {"permission refused", "requestVpnPermission", false, "false"},
      {"restart done", "restartTunnel", true, "true"},
      {"launch at startup on", "getLaunchAtStartup", true, "true"},
      {"snapshot", "getConnectionSnapshot",
       Json::parse(R"({"stage": "connected", "activeProfileId": "de-1",
                       "connectedAtEpochMillis": 1700000000000.7})"),
       "snapshot(connected,de-1,-,1700000000000)"},
      {"snapshot of unknown stage", "getConnectionSnapshot",
       Json::parse(R"({"stage": "Connected", "lastError": "x"})"), "snapshot(disconnected,-,x,-)"},
      {"key pair", "generateWireGuardKeyPair",
       Json::parse(R"({"privateKey": "cHJpdg==", "publicKey": "cHVi", "extra": 1})"),
       "keys(cHJpdg==,cHVi)"},
      {"empty public key", "generateWireGuardKeyPair",
       Json::parse(R"({"privateKey": "cHJpdg==", "publicKey": ""})"), kKeysEmpty},
      {"empty private key", "generateWireGuardKeyPair",
       Json::parse(R"({"privateKey": "", "publicKey": "cHVi"})"), kKeysEmpty},
      {"keys absent", "generateWireGuardKeyPair", Json::object(), kKeysEmpty},
      {"answer of an informing call is not used", "setKillSwitch", "anything", "done"},
      {"connect answering a value", "connect", 42, "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.method, {Reply::value, c.answer});
    EXPECT_EQ(run(c.method), c.expected);
  }
}

TEST_F(BridgeTest, AnswersOfTheWrongTypeAreTypeErrors) {
  installNative();
  struct Case {
    const char* name;
    const char* method;
    Json answer;
  };
  // Booleans must be JSON bools, so 1 or the text true fail, and capabilities, snapshots and key
  // pairs must be objects; inside an object a field of the wrong type fails as well.
  const Case cases[] = {
      {"capabilities as text", "getCapabilities", "all"},
      {"capabilities as list", "getCapabilities", Json::array({true})},
      {"capability flag as text", "getCapabilities",
       Json::parse(R"({"supportsLifecycle": "true"})")},
      {"permission as number", "requestVpnPermission", 1},
      {"permission as text", "requestVpnPermission", "true"},
      {"restart as number", "restartTunnel", 0},
      {"launch at startup as text", "getLaunchAtStartup", "false"},
      {"snapshot as list", "getConnectionSnapshot", Json::array({"connected"})},
      {"snapshot as text", "getConnectionSnapshot", "connected"},
      {"snapshot id as number", "getConnectionSnapshot", Json::parse(R"({"activeProfileId": 7})")},
      {"key pair as text", "generateWireGuardKeyPair", "keys"},
      {"key as number", "generateWireGuardKeyPair",
       Json::parse(R"({"privateKey": 1, "publicKey": "cHVi"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.method, {Reply::value, c.answer});
    EXPECT_EQ(run(c.method), "TypeError");
  }
}

TEST_F(BridgeTest, ArgumentsTravelAsMapsInTheirKeyOrder) {
  installNative();
  const VpnProfile profile = sampleProfile();
  runSync(platform.connect(profile, false));
  runSync(platform.setKillSwitch(true));
  runSync(platform.setLaunchAtStartup(false));
  runSync(platform.getConnectionSnapshot());
  runSync(platform.initialize());

  // Arguments are compared as dumped text, so key order and value form both count: connect sends
  // profile before killSwitch, and calls without arguments send null.
  std::vector<std::string> wire;
  for (const auto& [method, arguments] : native.calls) {
    wire.push_back(method.toStdString() + " " + arguments.dump());
  }
  EXPECT_THAT(
      wire,
      ElementsAre("connect {\"profile\":" + profile.toMap().dump() + ",\"killSwitch\":false}",
                  R"(setKillSwitch {"killSwitch":true})", R"(setLaunchAtStartup {"enabled":false})",
                  "getConnectionSnapshot null", "initialize null"));
  // The profile goes as its full map form: configuration, protocol by value name, DNS servers.
  const Json& sent = native.calls.front().second.at("profile");
  EXPECT_EQ(sent.at("protocol"), "wireGuard");
  EXPECT_EQ(sent.at("rawConfig"), profile.rawConfig().toStdString());
  EXPECT_EQ(sent.at("dnsServers"), Json::array({"1.1.1.1"}));
}

// The native side of one event channel, driven by the test.
struct NativeStream {
  // Count how often the bridge subscribes to and cancels the native channel, showing whether
  // several watchers share one native subscription.
  int listens = 0;
  int cancels = 0;
  // Set by the latest listen and empty before it, so tests push events only after the bridge has
  // subscribed.
  std::optional<EventSink> sink;
  void install(ChannelRegistry& registry, const char* channel) {
    registry.setStreamHandler(QString::fromUtf8(channel), {[this](EventSink s) {
                                                             ++listens;
                                                             sink = s;
                                                           },
                                                           [this] { ++cancels; }});
  }
};

// Collects a stream's values and the text forms of its error events.
template <class T>
struct Collector {
  std::vector<T> values;
  std::vector<std::string> errors;
  channels::StreamSubscription listen(const channels::EventStream<T>& stream) {
    return stream.listen(
        [this](const T& v) { values.push_back(v); },
        [this](std::exception_ptr e) {
          // The error is rethrown inside outcome so stream errors get the same text forms as
          // operation errors, such as TypeError or PlatformError: tunnel tunnel broke.
          errors.push_back(outcome([&]() -> std::string { std::rethrow_exception(e); }));
        });
  }
};

TEST_F(BridgeTest, SnapshotStreamTurnsABadEventIntoAnErrorAndGoesOn) {
  NativeStream native;
  native.install(registry, "vpn_platform/snapshots");
  Collector<VpnConnectionSnapshot> seen;
  auto subscription = seen.listen(platform.watchConnectionSnapshots());
  ASSERT_EQ(native.listens, 1);

  // A non-map event or a field of the wrong type becomes a TypeError on the stream and a native
  // error event becomes a PlatformError with its code, while later events still arrive;
  // connectedAtEpochMillis given as the text 42 reads as 42.
  native.sink->success(Json::parse(R"({"stage": "preparing", "activeProfileId": "de-1"})"));
  native.sink->success(Json::array({"stage", "connected"}));
  native.sink->success(Json::parse(R"({"stage": "connecting", "activeProfileId": 3})"));
  native.sink->error(QStringLiteral("tunnel"), QStringLiteral("tunnel broke"));
  native.sink->success(Json::parse(R"({"stage": "connected", "connectedAtEpochMillis": "42"})"));

  std::vector<std::string> stages;
  for (const auto& s : seen.values) stages.push_back(describe(s));
  EXPECT_THAT(stages, ElementsAre("snapshot(preparing,de-1,-,-)", "snapshot(connected,-,-,42)"));
  EXPECT_THAT(seen.errors,
              ElementsAre("TypeError", "TypeError", "PlatformError: tunnel tunnel broke"));

  subscription.cancel();
  EXPECT_EQ(native.cancels, 1);  // the last cancel asks the engine to stop sending
}

TEST_F(BridgeTest, EachWatchGivesItsOwnStreamOverTheOneChannel) {
  NativeStream native;
  native.install(registry, "vpn_platform/snapshots");
  Collector<VpnConnectionSnapshot> first, second;
  // Two watchers cause one native listen; cancelling the first leaves the channel open for the
  // second, so the second sees both events and the first only the event before its cancel.
  auto a = first.listen(platform.watchConnectionSnapshots());
  auto b = second.listen(platform.watchConnectionSnapshots());
  EXPECT_EQ(native.listens, 1);
  native.sink->success(Json::parse(R"({"stage": "connected"})"));
  a.cancel();
  EXPECT_EQ(native.cancels, 0);
  native.sink->success(Json::parse(R"({"stage": "disconnecting"})"));
  b.cancel();
  EXPECT_EQ(native.cancels, 1);
  EXPECT_EQ(first.values.size(), 1u);
  EXPECT_EQ(second.values.size(), 2u);
}

TEST_F(BridgeTest, LogStreamDatesEventsAndReadsLevels) {
  NativeStream native;
  native.install(registry, "vpn_platform/logs");
  Collector<VpnLogEntry> seen;
  auto subscription = seen.listen(platform.watchLogs());

  // The clock moves after the subscription, so the first entry's time equal to arrival shows the
  // time is read when the event arrives, not when listening starts.
  time.advance(1500ms);
  const QDateTime arrival = time.now();
  native.sink->success(Json::parse(R"({"message": "tunnel up"})"));
  native.sink->success(
      Json::parse(R"({"level": "warn", "message": "m", "timestamp": "1700000000000"})"));
  // A non-map event and a non-text level give TypeError, a timestamp of 9e18 gives RangeError, and
  // none of them ends the stream, since the last entry still arrives.
  native.sink->success("not a map");
  native.sink->success(Json::parse(R"({"level": 5})"));
  native.sink->success(Json::parse(R"({"timestamp": 9e18})"));
  native.sink->success(Json::parse(R"({"level": "error", "message": "last"})"));

  ASSERT_EQ(seen.values.size(), 3u);
  EXPECT_EQ(seen.values[0].level(), "info");
  EXPECT_EQ(seen.values[0].timestamp(), arrival);
  // Both the arrival time and the engine's timestamp come out as local time.
  EXPECT_EQ(seen.values[0].timestamp().timeSpec(), Qt::LocalTime);
  EXPECT_EQ(seen.values[1].level(), "warn");
  EXPECT_EQ(seen.values[1].timestamp(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
  EXPECT_EQ(seen.values[1].timestamp().timeSpec(), Qt::LocalTime);
  EXPECT_EQ(seen.values[2].message(), "last");
  EXPECT_THAT(seen.errors, ElementsAre("TypeError", "TypeError", "RangeError"));
}

TEST_F(BridgeTest, NetworkPathStreamReadsLeniently) {
  NativeStream native;
  native.install(registry, "vpn_platform/network_path");
  Collector<VpnNetworkPathSnapshot> seen;
  auto subscription = seen.listen(platform.watchNetworkPath());

  // Unlike the other streams, wrong-typed fields fall back to defaults here: isReachable 1 reads
  // as false and the missing interface type as unknown; only the non-map event raises a TypeError.
  native.sink->success(Json::parse(R"({"status": "requiresConnection", "isReachable": 1})"));
  native.sink->success(Json(5));
  native.sink->success(Json::parse(R"({"status": "satisfied", "isReachable": true,
                                       "interfaceType": "wifi", "timestampEpochMillis": 1})"));
  ASSERT_EQ(seen.values.size(), 2u);
  EXPECT_EQ(seen.values[0], VpnNetworkPathSnapshot(VpnNetworkPathStatus::requiresConnection, false,
                                                   QStringLiteral("unknown")));
  EXPECT_EQ(seen.values[1],
            VpnNetworkPathSnapshot(VpnNetworkPathStatus::satisfied, true, QStringLiteral("wifi")));
  EXPECT_THAT(seen.errors, ElementsAre("TypeError"));
}

TEST_F(BridgeTest, ChannelNamesAreTheContract) {
  // The stream tests install their native handlers under these same names, so the literals are
  // checked directly.
  EXPECT_EQ(bridge.methodChannel().name(), "vpn_platform");
  EXPECT_EQ(bridge.snapshotChannel().name(), "vpn_platform/snapshots");
  EXPECT_EQ(bridge.logChannel().name(), "vpn_platform/logs");
  EXPECT_EQ(bridge.networkPathChannel().name(), "vpn_platform/network_path");
}

}  // namespace
