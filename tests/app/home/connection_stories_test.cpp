// Random stories of the connection machine on virtual time. From a seed, a story starts the
// controller against the simulated engine (found in any stage, with start-up calls that fail or
// come late) and the fake backend, then plays a few hundred events: the user's actions, the
// engine's reports (every stage, repeated, swinging, in the engine's place, missing from the
// stream), engine calls that fail, come late or hang, backend answers that are late, failing or
// empty, and network-path changes, with the 1 s poll running. After every event, and on every
// change of the connection, it judges what the controller shows and did against the promises
// below, and reports the seed, the broken promise and the events that led to it.
//
// More stories by hand: MARLUNE_STORY_SEEDS=<count> (from MARLUNE_STORY_FIRST_SEED, default 1)
// or MARLUNE_STORY_SEED=<seed> for one story, with MARLUNE_STORY_EVENTS=<events per story>.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "app/home/public_ip_rules.h"
#include "connect_road_fixture.h"
#include "controller_harness.h"

namespace {

using namespace controller_harness;
using namespace connect_road;
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
using Stage = VpnConnectionStage;
using S = ConnectionStateType;

// The text of the issue answer for profile "prof-<profile>" with `candidates` fallbacks. Every
// story asks for the same few hundred, so each is built once for all of them.
const QByteArray& issueAnswerText(int candidates, int profile) {
  static std::map<std::pair<int, int>, QByteArray> texts;
  auto [it, added] = texts.try_emplace({candidates, profile});
  if (added) it->second = issueAnswer(candidates, ("prof-" + std::to_string(profile)).c_str());
  return it->second;
}

const QByteArray kSummary = R"({"data": {
  "protocols": [{"id": 3, "slug": "wg", "name": "WireGuard", "protocol_type": "wireguard"}],
  "regions": [{"id": 10, "slug": "de-fra", "name": "Frankfurt", "country_code": "de"},
              {"id": 11, "slug": "nl-ams", "name": "Amsterdam", "country_code": "nl"}]}})";

// Engines report stale disconnected stages for this long after connected.
constexpr ms kConnectedGrace = 2s;
// A wanted tunnel that is not up gets a rebuild (a tunnel restart or a new connect) within the
// reconnect check's timings: three checks 6 s apart, each read allowed its 3 s. Each read that
// failed or came late costs one check more; a running connect attempt keeps its own deadlines.
constexpr ms kRebuildWithin = 18s + 3 * 3s + 2s;
constexpr ms kPerFaultedRead = 6s + 3s;

const Stage kStages[] = {Stage::disconnected, Stage::preparing,    Stage::connecting,
                         Stage::connected,    Stage::reconnecting, Stage::disconnecting,
                         Stage::error};
const char* const kErrors[] = {"Network is unreachable.", "The node stopped answering.",
                               "Failed host lookup: de-1.vpn.example", "Handshake refused."};

QCoro::Task<> settle(QCoro::Task<std::optional<QString>> task) { co_await std::move(task); }

QString seconds(ms at) { return QString::number(double(at.count()) / 1000.0, 'f', 1) + u's'; }

class Story {
 public:
  Story(std::uint64_t seed, int events)
      : seed_(seed), eventsLeft_(events), rng_(seed), deep_(seed % 2 == 0) {}

  ~Story() {
    if (!disposed_) h_.page.dispose();
    // Whatever still waits on virtual time runs out against the disposed controller.
    h_.time.advance(10min);
  }

  // Plays the story to its end or to the first broken promise.
  void play() {
    // Judged once the change's reaction has run to its end: one reaction may emit several
    // changes, and only its outcome is shown for any time.
    QObject::connect(&h_.page, &HomePageState::connectionChanged, &h_.page, [this] {
      // What start-up (or its retry) took from the engine: a tunnel it reported is adopted.
      if (!engineKnownSeen_ && c().engineKnown) {
        engineKnownSeen_ = true;
        if (c().userWantsTunnel && connectCalls_ == 0) adopted_ = true;
      }
      if (h_.page.displayConnectionState() == S::reconnecting) handedToReconnect_ = true;
      if (broken_ || shownJudgement_.isActive()) return;
      shownJudgement_ = h_.time.singleShot(0ms, [this] {
        if (!broken_) judgeShown();
      });
    });
    QObject::connect(&h_.page, &HomePageState::sessionTick, &h_.page, [this] { ++sessionTicks_; });
    setUpBackend();
    setUpEngine();
    pending_.push_back(std::make_unique<Pending>(h_.page.bootstrap()));
    note(QStringLiteral("start-up begins"));
    judge();
    while (eventsLeft_-- > 0 && !broken_) {
      step();
      judge();
    }
  }
  const std::optional<QString>& broken() const { return broken_; }
  QString account() const {
    // The controller's last log lines, for what it made of the events.
    const QStringList log = h_.logLines();
    return QStringLiteral("story seed %1 broke a promise: %2\nevents:\n  ")
        .arg(seed_)
        .arg(broken_.value_or(QString()))
        .append(events_.join(QStringLiteral("\n  ")))
        .append(QStringLiteral("\nthe controller's last log lines:\n  "))
        .append(log.mid(std::max<qsizetype>(0, log.size() - 30)).join(QStringLiteral("\n  ")));
  }

 private:
  struct Session {
    bool connected = false;
    bool closed = false;  // connection_failed or disconnected sent
    bool ended = false;   // ended without an event: a stop, a reset, telemetry switched off
    int lostSinceRestored = 0;
    bool open() const { return !closed && !ended; }
  };

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  ms between(ms from, ms to) {
    return ms(std::uniform_int_distribution<long long>(from.count(), to.count())(rng_));
  }
  const HomeState::Connection& c() const { return h_.page.state().connection; }

  void note(const QString& what) { events_.append(seconds(h_.time.elapsed()) + u' ' + what); }

  // ---- the world before the story ------------------------------------------------------------

  void setUpBackend() {
    h_.warm();
    h_.storeImported({localProfile()});
    if (chance(0.85)) {
      h_.answerSummary(kSummary);
    } else {
      h_.http.on(kBase + "/access/summary", FakeReply::json(500));
    }
    // Issue answers in turn, each for its own profile id.
    std::vector<FakeReply> issues;
    for (int i = 1; i <= 400; ++i) {
      const int kind = pick(10);
      if (kind < 6) {
        issues.push_back(FakeReply::json(201, issueAnswerText(pick(3), i)));
      } else if (kind == 6) {
        issues.push_back(FakeReply::json(201, issueAnswerText(0, i)).after(between(1s, 8s)));
      } else if (kind == 7) {
        issues.push_back(FakeReply::json(500, R"({"error":"busy"})"));
      } else if (kind == 8) {
        issues.push_back(FakeReply::json(201, "{}"));
      } else {
        issues.push_back(FakeReply::timeout());
      }
    }
    h_.http.onSequence(kProfiles, issues);
    const QByteArray throughTunnel = visitorAnswer(true, kTunnelExit);
    const QByteArray notBehind = visitorAnswer(false, kBaseline);
    const QByteArray behindAtBaseline = visitorAnswer(true, kBaseline);
    std::vector<FakeReply> checks;
    for (int i = 0; i < 800; ++i) {
      const int kind = pick(12);
      if (kind < 7) {
        checks.push_back(FakeReply::json(200, throughTunnel));
      } else if (kind == 7) {
        checks.push_back(FakeReply::json(200, notBehind));
      } else if (kind == 8) {
        checks.push_back(FakeReply::json(200, behindAtBaseline));
      } else if (kind == 9) {
        checks.push_back(FakeReply::json(503));
      } else if (kind == 10) {
        checks.push_back(FakeReply::json(200, throughTunnel).after(between(1s, 6s)));
      } else {
        checks.push_back(FakeReply::json(200, ""));
      }
    }
    h_.http.onSequence(kVisitor, checks);
    h_.http.on(kSessions, FakeReply::json(200));
    for (const QUrl& echo : home::publicIpEchoUrls()) {
      h_.http.on(echo.toString(), FakeReply::raw(200, kBaseline.toUtf8(), "text/plain"));
    }
  }

  void setUpEngine() {
    VpnPlatform engine(h_.platform);
    const int found = pick(10);
    const auto start = [&] { h_.drive(engine.connect(localProfile(), false)); };
    if (found == 0) {
      start();
      h_.time.advance(2s);
      note(QStringLiteral("the engine runs a tunnel before start-up"));
    } else if (found == 1) {
      start();
      h_.time.advance(2s);
      h_.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
      note(QStringLiteral("the engine is reconnecting before start-up"));
    } else if (found == 2) {
      h_.engine.stallNextConnect();
      start();
      h_.time.advance(1s);
      note(QStringLiteral("the engine is connecting before start-up"));
    } else if (found == 3) {
      h_.engine.failNextConnect(QStringLiteral("The node stopped answering."));
      start();
      h_.time.advance(2s);
      note(QStringLiteral("the engine is in error before start-up"));
    } else if (found == 4) {
      start();
      h_.time.advance(2s);
      h_.engine.setDelays({.disconnecting = between(2s, 8s)});
      h_.drive(engine.disconnect());
      h_.engine.setDelays({});
      note(QStringLiteral("the engine is still disconnecting before start-up"));
    }
    // Every other story keeps start-up clean and goes deep into the reconnect's roads.
    if (deep_) return;
    for (const char* method : {"initialize", "getCapabilities", "getConnectionSnapshot"}) {
      const int fault = pick(12);
      if (fault == 0) {
        h_.engineSeam.faultNext(QString::fromLatin1(method), {});
        note(QStringLiteral("start-up's %1 fails").arg(QString::fromLatin1(method)));
      } else if (fault == 1) {
        const ms delay = between(1s, 8s);
        h_.engineSeam.faultNext(QString::fromLatin1(method), {EngineSeam::Fault::late, delay});
        note(QStringLiteral("start-up's %1 answers after %2")
                 .arg(QString::fromLatin1(method), seconds(delay)));
      }
    }
  }

  // ---- the events ----------------------------------------------------------------------------

  void step() {
    wishMayGo_ = false;
    dialogsSeen_ = h_.prompt.dialogs.size();
    if (deep_ && !disposed_ && !h_.page.state().connection.userWantsTunnel && chance(0.5)) {
      note(QStringLiteral("press"));
      stop_ = nullptr;
      pending_.push_back(std::make_unique<Pending>(h_.page.handleToggleConnection()));
      return advance(between(2s, 5s));
    }
    const int kind = pick(100);
    if (kind < 40) {
      userAction();
    } else if (kind < 85) {
      engineEvent();
    } else if (kind < 92) {
      const bool reachable = chance(0.6);
      h_.engine.setNetworkPath(networkPath(reachable));
      note(reachable ? QStringLiteral("the network is back")
                     : QStringLiteral("the network is gone"));
    } else {
      note(QStringLiteral("nothing happens"));
    }
    advance(chance(0.15) ? between(5s, 20s) : between(100ms, 2500ms));
  }

  void userAction() {
    if (disposed_) return engineEvent();
    const int kind = pick(100);
    if (kind < 40) {
      const bool stop = c().userWantsTunnel || c().connectionState == S::connected ||
                        c().connectionState == S::connecting ||
                        c().connectionState == S::verifying ||
                        c().connectionState == S::reconnecting;
      note(stop ? QStringLiteral("press (a stop)") : QStringLiteral("press"));
      pending_.push_back(std::make_unique<Pending>(h_.page.handleToggleConnection()));
      if (stop) {
        stop_ = pending_.back().get();
        callsAtStopEnd_.reset();
        wishMayGo_ = true;
        endOpenSessions();
      } else {
        stop_ = nullptr;
      }
    } else if (kind < 55) {
      const auto& servers = h_.page.state().servers.servers;
      if (servers.empty() || chance(0.2)) {
        note(QStringLiteral("pick Auto"));
        h_.page.selectAutoLocation();
      } else {
        const QString id = servers[std::size_t(pick(int(servers.size())))].profile().id();
        note(QStringLiteral("pick ") + id);
        h_.page.selectServer(id);
      }
    } else if (kind < 63) {
      const auto options = h_.page.protocolPreferenceOptions();
      if (options.empty() || chance(0.5)) {
        note(QStringLiteral("protocol Auto"));
        h_.page.setDefaultProtocol(std::nullopt);
      } else {
        const auto& option = options[std::size_t(pick(int(options.size())))];
        note(QStringLiteral("protocol ") + option.key());
        h_.page.setDefaultProtocol(option);
      }
    } else if (kind < 75) {
      const int setting = pick(3);
      const bool on = chance(0.5);
      if (setting == 0) {
        note(QStringLiteral("kill switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
        h_.page.setKillSwitch(on);
      } else if (setting == 1) {
        note(QStringLiteral("telemetry ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
        if (!on) endOpenSessions();
        h_.page.setTelemetryEnabled(on);
      } else {
        note(QStringLiteral("tracker blocker ") +
             (on ? QStringLiteral("on") : QStringLiteral("off")));
        h_.page.setThreatToggle(QStringLiteral("tracker"), on);
      }
    } else if (kind < 88) {
      note(QStringLiteral("resume"));
      h_.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
    } else if (kind < 93) {
      note(QStringLiteral("sign-out"));
      wishMayGo_ = true;
      endOpenSessions();
      pending_.push_back(std::make_unique<Pending>(h_.page.handleSignOut()));
    } else if (kind < 96) {
      note(QStringLiteral("local reset"));
      wishMayGo_ = true;
      endOpenSessions();
      stop_ = nullptr;
      pending_.push_back(std::make_unique<Pending>(settle(h_.page.handleClearLocalAppData())));
    } else {
      note(QStringLiteral("dispose"));
      wishMayGo_ = true;
      endOpenSessions();
      h_.page.dispose();
      disposed_ = true;
      callsAtDispose_ = h_.engineSeam.calls().size();
      exchangesAtDispose_ = h_.wire.exchanges().size();
    }
  }

  VpnConnectionSnapshot randomReport() {
    const Stage stage = kStages[pick(7)];
    std::optional<QString> id;
    const int who = pick(4);
    if (who < 2 && h_.engine.activeProfile()) {
      id = h_.engine.activeProfile()->id();
    } else if (who == 2 && !h_.page.state().servers.servers.empty()) {
      id = h_.page.state().servers.servers.front().profile().id();
    }
    std::optional<QString> error;
    if ((stage == Stage::error || stage == Stage::disconnected) && chance(0.6)) {
      error = QString::fromLatin1(kErrors[pick(4)]);
    }
    return VpnConnectionSnapshot(stage, id, error);
  }

  void engineEvent() {
    const int kind = pick(100);
    if (kind < 25) {
      const VpnConnectionSnapshot report = randomReport();
      const bool streamed = chance(0.7);
      note(QStringLiteral("the engine reports %1%2%3")
               .arg(name(report.stage()), streamed ? QString() : QStringLiteral(" (reads only)"),
                    report.lastError() ? QStringLiteral(" \"%1\"").arg(*report.lastError())
                                       : QString()));
      h_.engineSeam.report(report, streamed);
    } else if (kind < 35) {
      // An engine whose own retries swing between two stages, one report a second.
      const VpnConnectionSnapshot first = randomReport();
      const VpnConnectionSnapshot second = randomReport();
      const int reports = 4 + pick(20);
      note(QStringLiteral("the engine swings between %1 and %2 for %3 s")
               .arg(name(first.stage()), name(second.stage()))
               .arg(reports));
      for (int i = 0; i < reports && !broken_; ++i) {
        h_.engineSeam.report(i % 2 ? second : first);
        advance(1s);
      }
    } else if (kind < 50) {
      note(QStringLiteral("the engine speaks for itself again"));
      h_.engineSeam.endReports();
    } else if (kind < (deep_ ? 70 : 58)) {
      if (h_.engine.stage() != Stage::connected) return note(QStringLiteral("nothing happens"));
      const int how = pick(4);
      note(QStringLiteral("the engine's tunnel drops (%1)").arg(how));
      h_.engine.dropTunnel(static_cast<host::TunnelDrop>(how),
                           QString::fromLatin1(kErrors[pick(4)]));
    } else if (kind < 80) {
      const char* const methods[] = {
          "getConnectionSnapshot", "getConnectionSnapshot", "connect", "disconnect",
          "restartTunnel",         "requestVpnPermission"};
      const QString method = QString::fromLatin1(methods[pick(6)]);
      const int fault = pick(3);
      if (fault == 0) {
        const QString text = QString::fromLatin1(kErrors[pick(4)]);
        note(QStringLiteral("the engine's next %1 fails \"%2\"").arg(method, text));
        h_.engineSeam.faultNext(method, {EngineSeam::Fault::fail, 0ms, text});
      } else {
        const ms delay = fault == 1 ? between(200ms, 2500ms) : between(10s, 90s);
        note(QStringLiteral("the engine's next %1 answers after %2").arg(method, seconds(delay)));
        h_.engineSeam.faultNext(method, {EngineSeam::Fault::late, delay});
      }
    } else if (kind < 90) {
      const int script = pick(3);
      if (script == 0) {
        note(QStringLiteral("the engine's next connect ends in error"));
        h_.engine.failNextConnect(QString::fromLatin1(kErrors[pick(4)]));
      } else if (script == 1) {
        note(QStringLiteral("the engine refuses its next connect"));
        h_.engine.rejectNextConnect(QStringLiteral("busy"), QString::fromLatin1(kErrors[pick(4)]));
      } else {
        note(QStringLiteral("the engine's next connect stalls"));
        h_.engine.stallNextConnect();
      }
    } else {
      const bool restarts = chance(0.6);
      note(restarts ? QStringLiteral("the engine restarts tunnels")
                    : QStringLiteral("the engine refuses tunnel restarts"));
      h_.engine.setRestartTunnelResult(restarts);
    }
  }

  // Moves time on in short hops, judging after each.
  void advance(ms d) {
    while (d > 0ms && !broken_) {
      const ms hop = std::min(d, ms(500));
      h_.time.advance(hop);
      d -= hop;
      judge();
    }
  }

  // ---- the judge -----------------------------------------------------------------------------

  void breakPromise(const QString& what) {
    if (broken_) return;
    broken_ = seconds(h_.time.elapsed()) + u' ' + what;
  }

  void endOpenSessions() {
    for (auto& [id, session] : sessions_) {
      if (session.open()) session.ended = true;
    }
  }

  bool offline() const {
    const auto& path = c().lastNetworkPath;
    return path && !path->isReachable();
  }
  bool restoring() const {
    return c().userWantsTunnel && (c().connectionState == S::reconnecting ||
                                   (c().connectionState == S::connecting && c().reconnectMode));
  }

  void judge() {
    if (broken_) return;
    readJournals();
    // A tunnel handed to the reconnect logic (its checks found the device offline) comes back
    // as the engine restores it.
    if (h_.page.displayConnectionState() == S::reconnecting) handedToReconnect_ = true;
    judgeShown();
    judgeRebuild();
    judgeOffline();
    judgeAfterStopAndDispose();
  }

  // What the engine and the backend saw since the last judgement.
  void readJournals() {
    const auto& calls = h_.engineSeam.calls();
    for (; callsSeen_ < calls.size(); ++callsSeen_) {
      const QString& method = calls[callsSeen_].method;
      if (method == u"connect") {
        ++connectCalls_;
        lastConnectAt_ = calls[callsSeen_].at;
        handedToReconnect_ = false;
      }
      if (method == u"connect" || method == u"restartTunnel") {
        restoringFor_ = 0ms;
        rebuildAllowance_ = 0ms;
      }
    }
    const auto& reports = h_.engineSeam.reports();
    for (; reportsSeen_ < reports.size(); ++reportsSeen_) {
      lastReport_ = reports[reportsSeen_].snapshot;
      if (lastReport_->stage() == Stage::connected)
        lastConnectedReportAt_ = reports[reportsSeen_].at;
    }
    static const QRegularExpression eventPath(
        QStringLiteral("/connection-sessions/([^/]+)/events$"));
    const auto& exchanges = h_.wire.exchanges();
    for (; exchangesSeen_ < exchanges.size(); ++exchangesSeen_) {
      const auto& e = exchanges[exchangesSeen_];
      const auto match = eventPath.match(e.request.url.path());
      if (match.hasMatch()) {
        const Json body = Json::parse(e.request.body.value_or(QByteArray()).toStdString());
        judgeSessionEvent(match.captured(1),
                          QString::fromStdString(body.value("event_type", std::string())));
      }
    }
  }

  // A visitor check asked since the last engine connect came back saying the traffic leaves
  // through the tunnel from another address than before (any address, without a baseline).
  bool checkPassedSinceConnect() const {
    const bool baseline = !c().preVpnPublicIp.value_or(QString()).isEmpty();
    for (const auto& e : h_.wire.exchanges()) {
      if (e.sentAt < lastConnectAt_ || !e.response) continue;
      if (!e.request.url.toString().startsWith(kVisitor)) continue;
      const QByteArray& body = e.response->body;
      if (body.contains("true") && (body.contains(kTunnelExit.toUtf8()) || !baseline)) return true;
    }
    return false;
  }

  void judgeSessionEvent(const QString& id, const QString& type) {
    const bool fresh = !sessions_.count(id);
    Session& session = sessions_[id];
    if (fresh) {
      for (const auto& [other, s] : sessions_) {
        if (other != id && s.open()) {
          breakPromise(
              QStringLiteral("the session of %1 never ended before %2 began").arg(other, id));
        }
      }
    }
    if (!session.open()) {
      breakPromise(QStringLiteral("%1 sent after the session of %2 ended").arg(type, id));
    }
    if (type == u"connected") {
      session.connected = true;
    } else if (type == u"heartbeat" && !session.connected) {
      breakPromise(QStringLiteral("heartbeat before connected for %1").arg(id));
    } else if (type == u"network_lost") {
      if (++session.lostSinceRestored > 1) {
        breakPromise(QStringLiteral("a second network_lost for one interruption of %1").arg(id));
      }
    } else if (type == u"network_restored") {
      session.lostSinceRestored = 0;
    } else if (type == u"connection_failed" || type == u"disconnected") {
      session.closed = true;
    }
  }

  void judgeShown() {
    if (disposed_ || h_.page.displayConnectionState() != S::connected) return;
    readJournals();
    if (connectCalls_ == 0 && !adopted_) {
      return breakPromise(QStringLiteral("shown connected without an engine connect"));
    }
    if (connectCalls_ > 0 && !checkPassedSinceConnect() && !handedToReconnect_) {
      return breakPromise(QStringLiteral("shown connected although no check passed"));
    }
    const bool reportConnected = lastReport_ && lastReport_->stage() == Stage::connected;
    const bool staleDisconnected = lastReport_ && lastReport_->stage() == Stage::disconnected &&
                                   lastConnectedReportAt_ &&
                                   h_.time.elapsed() - *lastConnectedReportAt_ <= kConnectedGrace;
    // Start-up waits for its own read however late it answers: a tunnel it adopted is judged by
    // the reports heard after it.
    const bool adoptedUnheard = adopted_ && !lastReport_;
    if (!reportConnected && !staleDisconnected && !adoptedUnheard) {
      breakPromise(QStringLiteral("shown connected while the engine last reported %1")
                       .arg(lastReport_ ? name(lastReport_->stage()) : QStringLiteral("nothing")));
    }
  }

  void judgeRebuild() {
    const ms now = h_.time.elapsed();
    const ms since = lastJudgedAt_ ? now - *lastJudgedAt_ : 0ms;
    lastJudgedAt_ = now;
    const bool tunnelUp = lastReport_ && lastReport_->stage() == Stage::connected;
    if (disposed_ || !restoring() || tunnelUp) {
      restoringFor_ = 0ms;
      rebuildAllowance_ = 0ms;
      return;
    }
    // A connect attempt of the road keeps its own deadlines, and so does a call of the engine
    // or a backend request it waits for.
    const auto& seam = h_.engineSeam;
    const bool roadBusy = c().nativeAttemptGeneration ||
                          seam.callsInFlight(QStringLiteral("connect")) ||
                          seam.callsInFlight(QStringLiteral("disconnect")) ||
                          seam.callsInFlight(QStringLiteral("restartTunnel")) ||
                          seam.callsInFlight(QStringLiteral("requestVpnPermission")) ||
                          h_.wire.inFlight(kProfiles) || h_.wire.inFlight(kVisitor);
    if (roadBusy) return;
    // Reads that failed or came late: the check they belonged to is tried again.
    const auto& calls = seam.calls();
    for (; faultedReadsSeen_ < calls.size(); ++faultedReadsSeen_) {
      const auto& call = calls[faultedReadsSeen_];
      if (call.method == u"getConnectionSnapshot" && call.faulted)
        rebuildAllowance_ += kPerFaultedRead;
    }
    restoringFor_ += since;
    if (restoringFor_ > kRebuildWithin + rebuildAllowance_) {
      breakPromise(QStringLiteral("a wanted tunnel waited %1 without a rebuild")
                       .arg(seconds(restoringFor_)));
    }
  }

  void judgeOffline() {
    const bool dialogShown = h_.prompt.dialogs.size() != dialogsSeen_;
    if (wasRestoringOffline_ && offline() && !wishMayGo_ && !dialogShown && !disposed_ &&
        !c().userWantsTunnel) {
      breakPromise(QStringLiteral("offline while reconnecting, the tunnel was no longer wanted"));
    }
    wasRestoringOffline_ =
        restoring() && h_.page.displayConnectionState() == S::reconnecting && offline();
  }

  void judgeAfterStopAndDispose() {
    if (disposed_) {
      if (h_.engineSeam.calls().size() > callsAtDispose_) {
        breakPromise(QStringLiteral("the engine was asked %1 after dispose")
                         .arg(h_.engineSeam.calls().back().method));
      }
      if (h_.wire.exchanges().size() > exchangesAtDispose_) {
        breakPromise(QStringLiteral("a request went out after dispose: ") +
                     h_.wire.exchanges().back().request.url.toString());
      }
      return;
    }
    if (!stop_ || !stop_->done()) return;
    if (!callsAtStopEnd_) {
      callsAtStopEnd_ = h_.engineSeam.calls().size();
      ticksAtStopEnd_ = sessionTicks_;
    }
    if (c().userWantsTunnel) breakPromise(QStringLiteral("a tunnel is wanted after a stop"));
    const auto& calls = h_.engineSeam.calls();
    for (std::size_t i = *callsAtStopEnd_; i < calls.size(); ++i) {
      if (calls[i].method == u"connect" || calls[i].method == u"restartTunnel") {
        breakPromise(QStringLiteral("the engine was asked %1 after a stop").arg(calls[i].method));
      }
    }
    if (sessionTicks_ != ticksAtStopEnd_)
      breakPromise(QStringLiteral("the ticker ran after a stop"));
  }

  std::uint64_t seed_;
  int eventsLeft_;
  std::mt19937_64 rng_;
  // A deep story: no start-up faults, a tunnel wanted most of the time, more drops.
  bool deep_;
  Harness h_;
  QStringList events_;
  std::optional<QString> broken_;
  std::vector<std::unique_ptr<Pending>> pending_;

  bool adopted_ = false;
  bool engineKnownSeen_ = false;
  bool disposed_ = false;
  std::size_t callsAtDispose_ = 0;
  std::size_t exchangesAtDispose_ = 0;
  std::size_t callsSeen_ = 0;
  std::size_t faultedReadsSeen_ = 0;
  std::size_t exchangesSeen_ = 0;
  std::size_t reportsSeen_ = 0;
  int connectCalls_ = 0;
  ms lastConnectAt_{0};
  bool handedToReconnect_ = false;
  std::optional<VpnConnectionSnapshot> lastReport_;
  std::optional<ms> lastConnectedReportAt_;
  std::map<QString, Session> sessions_;
  ms restoringFor_{0};
  ms rebuildAllowance_{0};
  std::optional<ms> lastJudgedAt_;
  bool wasRestoringOffline_ = false;
  bool wishMayGo_ = false;
  std::size_t dialogsSeen_ = 0;
  Pending* stop_ = nullptr;
  std::optional<std::size_t> callsAtStopEnd_;
  int ticksAtStopEnd_ = 0;
  int sessionTicks_ = 0;
  platform::TimerHandle shownJudgement_;
};

std::optional<QString> playStory(std::uint64_t seed, int events) {
  Story story(seed, events);
  story.play();
  if (!story.broken()) return std::nullopt;
  return story.account();
}

int fromEnvironment(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok ? value : fallback;
}

// The suite's stories are shorter than those by hand, so that its two thousand run in seconds.
constexpr int kEventsPerStory = 200;
constexpr int kEventsPerSuiteStory = 60;

// Stories that found faults this machine once had; each must hold. Shown connected without an
// engine connect (a press during or after a failed start-up): 3, 9, 11; a rebuild starved by
// swinging reports: 7, 21; shown connected after every check had failed: 218.
TEST(ConnectionStoriesTest, TheStoriesThatFoundFaultsHold) {
  const std::uint64_t seeds[] = {3, 7, 9, 11, 21, 218};
  for (const std::uint64_t seed : seeds) {
    const auto failure = playStory(seed, kEventsPerStory);
    EXPECT_FALSE(failure.has_value()) << failure->toStdString();
  }
  // The suite's shorter stories: offline, a reconnect check's own connect that failed (on a
  // backend error, a refused connect or an answer without a configuration) dropped the wish
  // when the engine's own stages had brought the state to reconnecting: 1002, 2391, 2413; and
  // one with no catalog to connect to yet: 1255.
  for (const std::uint64_t seed : {1002, 1255, 2391, 2413}) {
    const auto failure = playStory(seed, kEventsPerSuiteStory);
    EXPECT_FALSE(failure.has_value()) << failure->toStdString();
  }
}

// The suite's share of random stories, in shards that run side by side.
class ConnectionStoriesShard : public ::testing::TestWithParam<int> {};

constexpr int kShards = 20;
constexpr int kStoriesPerShard = 100;

TEST_P(ConnectionStoriesShard, RandomStoriesKeepEveryPromise) {
  const std::uint64_t first = 1000 + std::uint64_t(GetParam()) * kStoriesPerShard;
  int failures = 0;
  for (int i = 0; i < kStoriesPerShard && failures < 3; ++i) {
    const auto failure = playStory(first + std::uint64_t(i), kEventsPerSuiteStory);
    if (failure) {
      ++failures;
      ADD_FAILURE() << failure->toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ConnectionStoriesShard, ::testing::Range(0, kShards));

// By hand: MARLUNE_STORY_SEED=<seed>, or MARLUNE_STORY_SEEDS=<count> from
// MARLUNE_STORY_FIRST_SEED; MARLUNE_STORY_EVENTS sets the events per story.
TEST(ConnectionStoriesTest, StoriesAskedForByHand) {
  const int events = fromEnvironment("MARLUNE_STORY_EVENTS", kEventsPerStory);
  if (qEnvironmentVariableIsSet("MARLUNE_STORY_SEED")) {
    const auto failure = playStory(std::uint64_t(fromEnvironment("MARLUNE_STORY_SEED", 1)), events);
    EXPECT_FALSE(failure.has_value()) << failure->toStdString();
    return;
  }
  const int count = fromEnvironment("MARLUNE_STORY_SEEDS", 0);
  if (count == 0) GTEST_SKIP() << "set MARLUNE_STORY_SEEDS or MARLUNE_STORY_SEED";
  const std::uint64_t first = std::uint64_t(fromEnvironment("MARLUNE_STORY_FIRST_SEED", 1));
  int failures = 0;
  for (int i = 0; i < count && failures < 10; ++i) {
    const auto failure = playStory(first + std::uint64_t(i), events);
    if (failure) {
      ++failures;
      ADD_FAILURE() << failure->toStdString();
    }
  }
}

}  // namespace
