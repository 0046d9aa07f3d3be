// The registry behind the channels: calls routed to their handler (failures become PlatformError)
// and one broadcast hub per event channel that starts and stops its native side.
#include "channels/channel_registry.h"

#include "common/errors.h"
#include "common/json.h"

namespace channels {

// Routes each method call by channel name to its stored handler and passes its answer back,
// turning unexpected exceptions into PlatformError. Each event channel has one StreamState: the
// native StreamHandler, a shared active flag and one EventStream built on first request. The
// stream's start callback makes a new flag and gives the native side an EventSink that shares it.
// Its stop callback clears that flag before onCancel, so sinks from an earlier listen stop
// sending. The destructor clears every flag.
void EventSink::success(const Json& event) const {
  if (isActive()) emitter_->add(event);
}

void EventSink::error(const QString& code, const QString& message) const {
  error(code, message, Json());
}

void EventSink::error(const QString& code, const QString& message, const Json& details) const {
  if (isActive())
    emitter_->addError(std::make_exception_ptr(PlatformError(code, message, details)));
}

void EventSink::endOfStream() const {
  if (isActive()) emitter_->close();
}

// A default-constructed sink has no emitter and no flag, so it drops every event.
bool EventSink::isActive() const { return emitter_ && active_ && *active_; }

struct ChannelRegistry::StreamState {
  StreamHandler handler;
  std::shared_ptr<bool> active;
  std::optional<EventStream<Json>> stream;
};

ChannelRegistry::ChannelRegistry(LogSink log) : log_(std::move(log)) {}
ChannelRegistry::~ChannelRegistry() {
  // Native sides still holding sinks must fall silent.
  for (const auto& state : std::as_const(streams_)) {
    if (state->active) *state->active = false;
  }
}

void ChannelRegistry::setMethodHandler(const QString& channel, MethodHandler handler) {
  if (handler) {
    methods_.insert(channel, std::move(handler));
  } else {
    methods_.remove(channel);
  }
}

void ChannelRegistry::setStreamHandler(const QString& channel, StreamHandler handler) {
  // Replacing the handler keeps the channel's existing stream and active flag; the new onListen
  // and onCancel apply from the next start or cancel.
  auto& state = streams_[channel];
  if (!state) state = std::make_shared<StreamState>();
  state->handler = std::move(handler);
}

QCoro::Task<Json> ChannelRegistry::invoke(QString channel, QString method, Json arguments) {
  const auto it = methods_.constFind(channel);
  if (it == methods_.constEnd()) throw MissingHandlerError(method, channel);
  // Copy the handler: it may replace itself while the call is suspended.
  const MethodHandler handler = it.value();
  // Only std::exception types other than the two above are converted; an exception not derived
  // from std::exception leaves the call unchanged.
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await handler(method, std::move(arguments));
  } catch (const MissingHandlerError&) {
    throw;
  } catch (const PlatformError&) {
    throw;
  } catch (const std::exception& e) {
    failure = std::make_exception_ptr(
        PlatformError(QStringLiteral("error"), QString::fromUtf8(e.what())));
  }
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

QCoro::Task<Json> MethodChannel::invokeMethod(const QString& method) const {
  return registry_->invoke(name_, method, Json());
}

QCoro::Task<Json> MethodChannel::invokeMethod(const QString& method, const Json& arguments) const {
  return registry_->invoke(name_, method, arguments);
}

EventStream<Json> ChannelRegistry::stream(const QString& channel) {
  auto& state = streams_[channel];
  if (!state) state = std::make_shared<StreamState>();
  if (!state->stream) {
    // The callbacks hold only a weak reference, so once the StreamState is gone, start and stop do
    // nothing.
    std::weak_ptr<StreamState> weak = state;
    state->stream.emplace(
        [weak](StreamEmitter<Json> emitter) {
          const auto s = weak.lock();
          if (!s) return;
          // A new flag on every start keeps sinks from an earlier listen inactive after the stream
          // restarts.
          s->active = std::make_shared<bool>(true);
          if (s->handler.onListen) s->handler.onListen(EventSink(emitter, s->active));
        },
        [weak] {
          const auto s = weak.lock();
          if (!s) return;
          // The flag is cleared before onCancel, so events sent during onCancel are dropped.
          if (s->active) *s->active = false;
          if (s->handler.onCancel) s->handler.onCancel();
        },
        log_);
  }
  // Every caller gets a copy that shares the same hub.
  return *state->stream;
}

}  // namespace channels
