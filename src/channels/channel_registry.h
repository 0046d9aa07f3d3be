// The in-process message road between the client and the native side: named method channels
// answered by handlers, and named event channels whose native side starts on the first listener
// and stops on the last cancel. Each application root (or test) owns one registry.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

#include "channels/event_stream.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"

namespace channels {

// The native side's handle on an event channel while it is listened to.
class EventSink {
 public:
  EventSink() = default;
  void success(const Json& event) const;
  // An error event without details carries a null `details`.
  void error(const QString& code, const QString& message) const;
  void error(const QString& code, const QString& message, const Json& details) const;
  void endOfStream() const;
  // False once the last listener has cancelled or the stream was ended; events sent then are
  // dropped.
  bool isActive() const;

 private:
  friend class ChannelRegistry;
  explicit EventSink(StreamEmitter<Json> emitter, std::shared_ptr<bool> active)
      : emitter_(std::move(emitter)), active_(std::move(active)) {}
  std::optional<StreamEmitter<Json>> emitter_;
  std::shared_ptr<bool> active_;
};

class ChannelRegistry {
 public:
  // Answers one call. Throwing MissingHandlerError says the method is not implemented; a
  // PlatformError reaches the caller as it is; any other exception becomes a PlatformError.
  using MethodHandler = std::function<QCoro::Task<Json>(QString method, Json arguments)>;

  struct StreamHandler {
    std::function<void(EventSink sink)> onListen;
    std::function<void()> onCancel;
  };

  // Listeners that fail on an event are reported to `log`.
  explicit ChannelRegistry(LogSink log = {});
  ~ChannelRegistry();
  ChannelRegistry(const ChannelRegistry&) = delete;
  ChannelRegistry& operator=(const ChannelRegistry&) = delete;

  // An empty handler removes the channel's handler.
  void setMethodHandler(const QString& channel, MethodHandler handler);
  void setStreamHandler(const QString& channel, StreamHandler handler);

  QCoro::Task<Json> invoke(QString channel, QString method, Json arguments);
  // The channel's one broadcast stream (the same hub for every caller).
  EventStream<Json> stream(const QString& channel);

 private:
  struct StreamState;
  QHash<QString, MethodHandler> methods_;
  QHash<QString, std::shared_ptr<StreamState>> streams_;
  LogSink log_;
};

class MethodChannel {
 public:
  MethodChannel(ChannelRegistry& registry, QString name)
      : registry_(&registry), name_(std::move(name)) {}
  const QString& name() const { return name_; }
  // Without arguments the handler gets a null `arguments`.
  QCoro::Task<Json> invokeMethod(const QString& method) const;
  QCoro::Task<Json> invokeMethod(const QString& method, const Json& arguments) const;

 private:
  ChannelRegistry* registry_;
  QString name_;
};

class EventChannel {
 public:
  EventChannel(ChannelRegistry& registry, QString name)
      : registry_(&registry), name_(std::move(name)) {}
  const QString& name() const { return name_; }
  EventStream<Json> receiveBroadcastStream() const { return registry_->stream(name_); }

 private:
  ChannelRegistry* registry_;
  QString name_;
};

}  // namespace channels
