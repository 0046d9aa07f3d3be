// Streamed HTTP for measurements: a request body written chunk by chunk with a wait for each
// part to reach the socket, a response body read as it arrives, and a forced close.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/http_transport.h"

namespace platform {

class Timers;

// How long each wait of a stream may take. Every limit counts from the moment the wait starts.
struct HttpStreamLimits {
  // Connecting, TLS and sending the request head.
  std::chrono::milliseconds open = 30s;
  // From asking for the response to its head; also bounds reading a whole body (readAll).
  std::chrono::milliseconds response = 30s;
  // Waiting for the next chunk of the response body, or for a flush of the request body.
  std::chrono::milliseconds stall = 30s;
};

struct HttpStreamRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  // A request body of exactly this many bytes, written with write(); none sends no body.
  std::optional<qint64> bodyLength;
};

struct HttpStreamResponse {
  int statusCode = 0;
  HttpHeaders headers;
  QUrl url;  // the requested URL
};

// One request on a connection of its own. Closing it (explicitly, by its client, or by
// destroying it) aborts the exchange and drops the connection, however far it got. After a
// failure or a close every operation raises the same error again.
class HttpStream {
 public:
  virtual ~HttpStream() = default;

  // Queues body bytes; they go out as the socket takes them. Writing past the announced length
  // is a StateError.
  virtual void write(QByteArray chunk) = 0;
  // Waits until every byte written so far has been handed to the socket (stall limit).
  virtual QCoro::Task<> flush() = 0;
  // Waits for the response head (response limit). The whole body must have been written.
  virtual QCoro::Task<HttpStreamResponse> response() = 0;
  // The next piece of the response body as it arrived (at most 64 KiB), or nothing at its end
  // (stall limit).
  virtual QCoro::Task<std::optional<QByteArray>> readChunk() = 0;
  // The rest of the response body (response limit for the whole read).
  virtual QCoro::Task<QByteArray> readAll() = 0;
  // Aborts the exchange and closes the connection; pending waits fail with HttpTransportError.
  virtual void close() = 0;

  // Progress: request body bytes the socket has taken, response body bytes handed out.
  virtual qint64 bytesSent() const = 0;
  virtual qint64 bytesReceived() const = 0;
};

// Makes streams and can close all of them at once.
class HttpStreamClient {
 public:
  virtual ~HttpStreamClient() = default;

  // Starts the request on a fresh connection. A body-less request is open once its head has
  // been sent; one with a body is handed back at once so its body can be written, and its open
  // limit keeps running until the head has gone out. Raises TimeoutError when the open limit
  // passes, HttpTransportError for socket, DNS and TLS failures, StateError after close().
  virtual QCoro::Task<std::unique_ptr<HttpStream>> open(HttpStreamRequest request) = 0;

  // Force-closes every stream of this client (their pending waits fail at once) and refuses
  // new ones. Safe to call more than once.
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
};

using HttpStreamClientFactory =
    std::function<std::unique_ptr<HttpStreamClient>(const HttpStreamLimits&)>;

// Streams on QNetworkAccessManager, one manager per stream, HTTP/1.1, no redirects followed;
// the limits run on the given timers, which must outlive the client and its streams.
class QtHttpStreamClient final : public HttpStreamClient {
 public:
  QtHttpStreamClient(Timers& timers, HttpStreamLimits limits);
  ~QtHttpStreamClient() override;

  QCoro::Task<std::unique_ptr<HttpStream>> open(HttpStreamRequest request) override;
  void close() override;
  bool isClosed() const override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A factory of QtHttpStreamClient on `timers`.
HttpStreamClientFactory qtHttpStreamClientFactory(Timers& timers);

}  // namespace platform
