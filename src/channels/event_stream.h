// A broadcast stream of events: values or errors, then maybe an end. The first listener starts
// the source and the last cancel stops it; an error event does not end the stream. A listener
// that throws on an event is reported to the stream's log sink and the others still get it;
// only while its own listen() starts the source does the failure reach the caller of listen().
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/log_sink.h"

namespace channels {

// What a failing listener is reported as.
inline const QString kStreamListenerFailed = QStringLiteral("Stream listener failed");

// Ends a listener's subscription when cancelled or destroyed.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  StreamSubscription(StreamSubscription&& other) noexcept
      : cancel_(std::exchange(other.cancel_, {})) {}
  StreamSubscription& operator=(StreamSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  StreamSubscription(const StreamSubscription&) = delete;
  StreamSubscription& operator=(const StreamSubscription&) = delete;
  ~StreamSubscription() { cancel(); }

  void cancel() {
    if (auto fn = std::exchange(cancel_, {})) fn();
  }
  bool isActive() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <class T>
class EventStream;

// The producing side of a stream, handed to its source while somebody listens.
template <class T>
class StreamEmitter {
 public:
  void add(const T& value) const {
    forEach([&](auto& l) {
      if (l.onData) l.onData(value);
    });
  }
  void addError(std::exception_ptr error) const {
    forEach([&](auto& l) {
      if (l.onError) l.onError(error);
    });
  }
  // Ends the stream for its listeners: each gets onDone once and is let go, and the source is
  // stopped as after the last cancel. A later listener starts the source afresh.
  void close() const {
    const auto hub = hub_.lock();
    if (!hub || hub->generation != generation_ || hub->listeners.empty()) return;
    const auto ended = std::exchange(hub->listeners, {});
    ++hub->generation;
    if (hub->stop) hub->stop();
    for (const auto& entry : ended) {
      const Listener& l = *entry.second;
      if (l.onDone) deliver(*hub, [&] { l.onDone(); });
    }
  }

 private:
  friend class EventStream<T>;
  struct Listener {
    std::function<void(const T&)> onData;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
  };
  struct Hub {
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
    std::uint64_t nextId = 0;
    std::uint64_t generation = 0;  // bumps on every start so stale emitters fall silent
    std::function<void(StreamEmitter)> start;
    std::function<void()> stop;
    LogSink log;
    bool starting = false;  // inside the first listen(), whose caller sees a failing listener
  };
  StreamEmitter(std::weak_ptr<Hub> hub, std::uint64_t generation)
      : hub_(std::move(hub)), generation_(generation) {}

  template <class F>
  void forEach(F&& fn) const {
    const auto hub = hub_.lock();
    if (!hub || hub->generation != generation_ || hub->listeners.empty()) return;
    // A listener may cancel itself or others from its callback.
    std::vector<std::shared_ptr<Listener>> current;
    for (const auto& [id, l] : hub->listeners) current.push_back(l);
    for (const auto& l : current) {
      bool stillThere = false;
      for (const auto& [id, x] : hub->listeners) stillThere |= (x == l);
      if (stillThere) deliver(*hub, [&] { fn(*l); });
    }
  }

  // Calls one listener; its failure goes to the log unless a listen() caller is there to see it.
  template <class F>
  static void deliver(const Hub& hub, F&& call) {
    if (hub.starting) {
      call();
    } else {
      common::callReporting(call, hub.log, kStreamListenerFailed);
    }
  }

  std::weak_ptr<Hub> hub_;
  std::uint64_t generation_ = 0;
};

template <class T>
class EventStream {
 public:
  using Emitter = StreamEmitter<T>;

  // `start` runs when the first listener arrives and gets the emitter; `stop` when the last
  // listener leaves. Failing listeners are reported to `log` (a Qt warning without one).
  EventStream(std::function<void(Emitter)> start, std::function<void()> stop, LogSink log = {})
      : hub_(std::make_shared<Hub>()) {
    hub_->start = std::move(start);
    hub_->stop = std::move(stop);
    hub_->log = std::move(log);
  }

  StreamSubscription listen(std::function<void(const T&)> onData,
                            std::function<void(std::exception_ptr)> onError = {},
                            std::function<void()> onDone = {}) const {
    auto listener = std::make_shared<typename Emitter::Listener>(
        typename Emitter::Listener{std::move(onData), std::move(onError), std::move(onDone)});
    const auto id = hub_->nextId++;
    const bool first = hub_->listeners.empty();
    hub_->listeners.emplace(id, listener);
    // The subscription keeps the stream alive, so `stream.map(...).listen(...)` on a
    // temporary stream goes on delivering until it is cancelled.
    StreamSubscription subscription([hub = hub_, id] {
      if (hub->listeners.erase(id) == 0) return;
      if (hub->listeners.empty()) {
        ++hub->generation;
        if (hub->stop) hub->stop();
      }
    });
    // Made before the start: should the start (or this listener, on an event the source sends
    // at once) throw, the subscription cancels itself instead of leaving a listener behind.
    if (first && hub_->start) {
      struct Starting {
        Hub& hub;
        bool before;
        explicit Starting(Hub& h) : hub(h), before(std::exchange(h.starting, true)) {}
        ~Starting() { hub.starting = before; }
      } starting(*hub_);
      hub_->start(Emitter(hub_, ++hub_->generation));
    }
    return subscription;
  }

  int listenerCount() const { return static_cast<int>(hub_->listeners.size()); }

  // A stream of fn(event). An exception from fn becomes an error event; the stream goes on.
  template <class F, class U = std::invoke_result_t<F, const T&>>
  EventStream<U> map(F fn) const {
    auto upstream = *this;
    auto subscription = std::make_shared<StreamSubscription>();
    return EventStream<U>(
        [upstream, subscription, fn](StreamEmitter<U> out) {
          *subscription = upstream.listen(
              [out, fn](const T& value) {
                std::optional<U> mapped;
                std::exception_ptr error;
                try {
                  mapped.emplace(fn(value));
                } catch (...) {
                  error = std::current_exception();
                }
                if (error) {
                  out.addError(error);
                } else {
                  out.add(*mapped);
                }
              },
              [out](std::exception_ptr error) { out.addError(error); }, [out] { out.close(); });
        },
        [subscription] { subscription->cancel(); }, hub_->log);
  }

 private:
  using Hub = typename Emitter::Hub;
  std::shared_ptr<Hub> hub_;
};

}  // namespace channels
