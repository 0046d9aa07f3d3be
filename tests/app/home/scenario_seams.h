// Two seams between a scenario's controller and its fakes, transparent until a test scripts
// them: the engine seam forwards every bridge call and report and can make a call fail, answer
// late or hang, or put its own reports in the engine's place; the wire forwards every backend
// request to the fake transport. Both journal what passed, with its virtual time, so a test can
// judge what the controller saw and did.
#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/errors.h"
#include "platform/async.h"
#include "platform/http_transport.h"
#include "support/virtual_time.h"
#include "vpn_platform/vpn_platform_interface.h"

namespace controller_harness {

class EngineSeam final : public VpnPlatformInterface {
 public:
  // What becomes of the next call of a method.
  struct Fault {
    enum Kind { fail, late } kind = fail;
    // How long a late call waits before the engine gets it (a hang is a long wait).
    std::chrono::milliseconds delay{0};
    QString message = QStringLiteral("The VPN engine reported an error.");
  };
  struct Call {
    std::chrono::milliseconds at;
    QString method;
    bool answered = false;
    bool faulted = false;  // failed or answered late by script
  };
  struct Report {
    std::chrono::milliseconds at;
    VpnConnectionSnapshot snapshot;
  };

  EngineSeam(VpnPlatformInterface& engine, VirtualTime& time) : engine_(engine), time_(time) {}

  void faultNext(const QString& method, Fault fault) { faults_[method].push_back(fault); }
  // From now on the engine is heard only through `snapshot`: reads answer it, and the stream
  // carries it unless `streamed` is false; the engine's own stream events are held back.
  void report(const VpnConnectionSnapshot& snapshot, bool streamed = true) {
    scripted_ = snapshot;
    if (streamed) deliver(snapshot);
  }
  // The engine speaks for itself again, starting with the last state it sent.
  void endReports() {
    if (!scripted_) return;
    scripted_.reset();
    if (engineLast_) deliver(*engineLast_);
  }
  bool reportsScripted() const { return scripted_.has_value(); }

  const std::vector<Call>& calls() const { return calls_; }
  const std::vector<Report>& reports() const { return reports_; }
  int callsInFlight(const QString& method) const {
    int n = 0;
    for (const auto& c : calls_) n += (!c.answered && c.method == method) ? 1 : 0;
    return n;
  }

  QCoro::Task<> initialize() override {
    return through<void>(QStringLiteral("initialize"), [this] { return engine_.initialize(); });
  }
  QCoro::Task<PlatformCapabilities> getCapabilities() override {
    return through<PlatformCapabilities>(QStringLiteral("getCapabilities"),
                                         [this] { return engine_.getCapabilities(); });
  }
  QCoro::Task<bool> requestVpnPermission() override {
    return through<bool>(QStringLiteral("requestVpnPermission"),
                         [this] { return engine_.requestVpnPermission(); });
  }
  QCoro::Task<> connect(VpnProfile profile, bool killSwitch) override {
    return through<void>(QStringLiteral("connect"), [this, profile, killSwitch] {
      return engine_.connect(profile, killSwitch);
    });
  }
  QCoro::Task<> disconnect() override {
    return through<void>(QStringLiteral("disconnect"), [this] { return engine_.disconnect(); });
  }
  QCoro::Task<bool> restartTunnel() override {
    return through<bool>(QStringLiteral("restartTunnel"),
                         [this] { return engine_.restartTunnel(); });
  }
  QCoro::Task<VpnConnectionSnapshot> getConnectionSnapshot() override { return readSnapshot(); }
  QCoro::Task<> setKillSwitch(bool killSwitch) override {
    return through<void>(QStringLiteral("setKillSwitch"),
                         [this, killSwitch] { return engine_.setKillSwitch(killSwitch); });
  }
  QCoro::Task<bool> getLaunchAtStartup() override {
    return through<bool>(QStringLiteral("getLaunchAtStartup"),
                         [this] { return engine_.getLaunchAtStartup(); });
  }
  QCoro::Task<> setLaunchAtStartup(bool enabled) override {
    return through<void>(QStringLiteral("setLaunchAtStartup"),
                         [this, enabled] { return engine_.setLaunchAtStartup(enabled); });
  }
  QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() override {
    return through<WireGuardKeyPair>(QStringLiteral("generateWireGuardKeyPair"),
                                     [this] { return engine_.generateWireGuardKeyPair(); });
  }
  channels::EventStream<VpnConnectionSnapshot> watchConnectionSnapshots() override {
    return channels::EventStream<VpnConnectionSnapshot>(
        [this](channels::StreamEmitter<VpnConnectionSnapshot> out) {
          out_ = out;
          upstream_ = engine_.watchConnectionSnapshots().listen(
              [this](const VpnConnectionSnapshot& snapshot) {
                engineLast_ = snapshot;
                if (!scripted_) deliver(snapshot);
              },
              [this](std::exception_ptr error) {
                if (out_) out_->addError(error);
              });
        },
        [this] {
          upstream_.cancel();
          out_.reset();
        });
  }
  channels::EventStream<VpnLogEntry> watchLogs() override { return engine_.watchLogs(); }
  channels::EventStream<VpnNetworkPathSnapshot> watchNetworkPath() override {
    return engine_.watchNetworkPath();
  }

 private:
  // A read answered later than every reader of the controller waits is not heard.
  static constexpr std::chrono::milliseconds kHeardWithin{3000};

  std::optional<Fault> takeFault(const QString& method) {
    auto it = faults_.find(method);
    if (it == faults_.end() || it->second.empty()) return std::nullopt;
    Fault fault = it->second.front();
    it->second.pop_front();
    return fault;
  }

  template <class T, class F>
  QCoro::Task<T> through(QString method, F call) {
    const std::size_t index = calls_.size();
    calls_.push_back({time_.elapsed(), method});
    const std::optional<Fault> fault = takeFault(method);
    calls_[index].faulted = fault.has_value();
    if (fault && fault->kind == Fault::late) co_await time_.sleep(fault->delay);
    calls_[index].answered = true;
    if (fault && fault->kind == Fault::fail) {
      throw PlatformError(QStringLiteral("engine_error"), fault->message);
    }
    if constexpr (std::is_void_v<T>) {
      co_await call();
    } else {
      co_return co_await call();
    }
  }

  QCoro::Task<VpnConnectionSnapshot> readSnapshot() {
    const auto asked = time_.elapsed();
    VpnConnectionSnapshot snapshot =
        co_await through<VpnConnectionSnapshot>(QStringLiteral("getConnectionSnapshot"),
                                                [this] { return engine_.getConnectionSnapshot(); });
    if (scripted_) snapshot = *scripted_;
    if (time_.elapsed() - asked <= kHeardWithin) reports_.push_back({time_.elapsed(), snapshot});
    co_return snapshot;
  }

  void deliver(const VpnConnectionSnapshot& snapshot) {
    if (!out_) return;
    reports_.push_back({time_.elapsed(), snapshot});
    out_->add(snapshot);
  }

  VpnPlatformInterface& engine_;
  VirtualTime& time_;
  std::map<QString, std::deque<Fault>> faults_;
  std::vector<Call> calls_;
  std::vector<Report> reports_;
  std::optional<VpnConnectionSnapshot> scripted_;
  std::optional<VpnConnectionSnapshot> engineLast_;
  std::optional<channels::StreamEmitter<VpnConnectionSnapshot>> out_;
  channels::StreamSubscription upstream_;
};

// Forwards each request to the fake transport and journals it with its answer.
class Wire final : public platform::HttpTransport {
 public:
  struct Exchange {
    std::chrono::milliseconds sentAt;
    platform::HttpRequest request;
    std::optional<std::chrono::milliseconds> answeredAt;
    std::optional<platform::HttpResponse> response;  // none while in flight or on a failure
  };

  Wire(platform::HttpTransport& transport, VirtualTime& time)
      : transport_(transport), time_(time) {}

  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    const std::size_t index = exchanges_.size();
    exchanges_.push_back({time_.elapsed(), request, std::nullopt, std::nullopt});
    auto answer = co_await platform::tryAwait(transport_.send(std::move(request)));
    exchanges_[index].answeredAt = time_.elapsed();
    if (!answer) std::rethrow_exception(answer.error());
    exchanges_[index].response = answer.value();
    co_return answer.value();
  }

  const std::vector<Exchange>& exchanges() const { return exchanges_; }
  int inFlight(const QString& urlPrefix) const {
    int n = 0;
    for (const auto& e : exchanges_) {
      n += (!e.answeredAt && e.request.url.toString().startsWith(urlPrefix)) ? 1 : 0;
    }
    return n;
  }

 private:
  platform::HttpTransport& transport_;
  VirtualTime& time_;
  std::vector<Exchange> exchanges_;
};

}  // namespace controller_harness
