// Streams on QNetworkAccessManager: each stream owns its manager (so its connection is its own),
// feeds a streamed request body through a sequential device and waits on the reply's signals.
#include "platform/http_stream.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/network_failure.h"

namespace platform {

namespace {

// Qt reports 4xx and 5xx answers as "errors" too (400 as a protocol error); for a stream they
// are just statuses. Socket and proxy failures, and a broken body framing, are real failures.
bool isStatusError(QNetworkReply::NetworkError error) {
  return error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProtocolFailure;
}

QString shortUrl(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery); }

constexpr qint64 kMaxChunkBytes = 64 * 1024;

std::exception_ptr cancelledError() {
  return std::make_exception_ptr(HttpTransportError(QStringLiteral("Operation canceled")));
}

// The request body as Qt's network stack pulls it: a sequential device that has bytes only once
// write() queued them, and ends after the announced length.
class BodyDevice final : public QIODevice {
 public:
  explicit BodyDevice(qint64 length) : length_(length) {
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return queued_ + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return fed_ >= length_ && queued_ == 0; }

  void feed(QByteArray chunk) {
    if (chunk.isEmpty()) return;
    fed_ += chunk.size();
    queued_ += chunk.size();
    chunks_.push_back(std::move(chunk));
    emit readyRead();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (queued_ == 0) return fed_ >= length_ ? -1 : 0;
    qint64 copied = 0;
    while (copied < maxSize && !chunks_.empty()) {
      const QByteArray& front = chunks_.front();
      const qint64 n = std::min<qint64>(maxSize - copied, front.size() - offset_);
      std::copy_n(front.constData() + offset_, n, data + copied);
      copied += n;
      offset_ += n;
      if (offset_ == front.size()) {
        chunks_.pop_front();
        offset_ = 0;
      }
    }
    queued_ -= copied;
    return copied;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const qint64 length_;
  qint64 fed_ = 0;
  qint64 queued_ = 0;
  qint64 offset_ = 0;  // into chunks_.front()
  std::deque<QByteArray> chunks_;
};

// The state of one exchange, shared by the stream handle, the client (for closing) and the
// signal handlers (which hold it only while they run, so a handler that wakes a coroutine that
// drops the stream never runs on freed memory).
struct StreamCore : std::enable_shared_from_this<StreamCore> {
  StreamCore(Timers& t, HttpStreamLimits l, HttpStreamRequest r)
      : timers(t), limits(l), request(std::move(r)) {}
  ~StreamCore() { shutdown(cancelledError()); }

  Timers& timers;
  const HttpStreamLimits limits;
  const HttpStreamRequest request;

  QNetworkAccessManager* manager = nullptr;  // ours; deleted (later) by shutdown
  QNetworkReply* reply = nullptr;            // child of manager
  BodyDevice* body = nullptr;                // child of reply
  std::vector<QMetaObject::Connection> connections;
  TimerHandle openTimer;

  bool opened = false;    // the request head went out, or an answer came
  bool headSeen = false;  // the response head arrived
  bool finished = false;  // the reply ended without a failure
  std::exception_ptr error;
  qint64 written = 0;
  qint64 sent = 0;
  qint64 received = 0;
  // Every pending wait (a flush and a read may wait at once); a wake resumes them all.
  std::vector<Completer<>> waiters;

  void start() {
    QNetworkRequest qreq(request.url);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    // One exchange per connection over HTTP/1.1, so closing the connection ends exactly this
    // stream.
    qreq.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : request.headers) qreq.setRawHeader(name, value);

    manager = new QNetworkAccessManager();
    if (request.bodyLength) {
      // With a length given and buffering off, Qt sends the body as the device yields it
      // instead of reading it whole first.
      qreq.setHeader(QNetworkRequest::ContentLengthHeader, *request.bodyLength);
      qreq.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
      body = new BodyDevice(*request.bodyLength);
      reply = manager->sendCustomRequest(qreq, request.method, body);
      body->setParent(reply);
    } else {
      reply = manager->sendCustomRequest(qreq, request.method);
    }

    const std::weak_ptr<StreamCore> weak = weak_from_this();
    auto on = [&](auto signal, auto handler) {
      connections.push_back(QObject::connect(reply, signal, reply, [weak, handler](auto... args) {
        if (auto self = weak.lock()) (self.get()->*handler)(args...);
      }));
    };
    on(&QNetworkReply::requestSent, &StreamCore::onOpened);
    on(&QNetworkReply::uploadProgress, &StreamCore::onUploadProgress);
    on(&QNetworkReply::metaDataChanged, &StreamCore::onMetaData);
    on(&QNetworkReply::readyRead, &StreamCore::wake);
    on(&QNetworkReply::finished, &StreamCore::onFinished);

    const auto limit = limits.open;
    const QString what = waitedFor(Until::opened);
    openTimer = timers.singleShot(limit, [weak, limit, what] {
      if (auto self = weak.lock(); self && !self->opened) {
        self->fail(std::make_exception_ptr(TimeoutError(limit, what)));
      }
    });
  }

  void onOpened() {
    opened = true;
    openTimer.cancel();
    wake();
  }

  void onUploadProgress(qint64 bytesSent, qint64) {
    // Qt reports 0 again once the reply ends; progress only grows.
    sent = std::max(sent, bytesSent);
    if (bytesSent > 0) opened = true;
    if (opened) openTimer.cancel();
    wake();
  }

  void onMetaData() {
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) headSeen = true;
    onOpened();
  }

  void onFinished() {
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const auto code = reply->error();
    if (code == QNetworkReply::NoError || (answered && isStatusError(code))) {
      headSeen = headSeen || answered;
      finished = true;
      onOpened();
      return;
    }
    fail(std::make_exception_ptr(networkFailure(*reply)));
  }

  // Drops the exchange and its connection. Waiters are not woken here: the caller wakes them
  // once it no longer touches anything a woken coroutine might destroy.
  void shutdown(std::exception_ptr reason) {
    if (!error) error = std::move(reason);
    openTimer.cancel();
    for (const auto& c : connections) QObject::disconnect(c);
    connections.clear();
    // A reply that already failed (or answered with an error status) must not be aborted a
    // second time; deleting its manager drops its connection all the same.
    if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError) reply->abort();
    // Deleted later: this may run inside one of the reply's own signals.
    if (manager) manager->deleteLater();
    manager = nullptr;
    reply = nullptr;
    body = nullptr;
  }

  void fail(std::exception_ptr reason) {
    auto self = shared_from_this();
    shutdown(std::move(reason));
    wake();
  }

  void wake() {
    for (const auto& w : std::exchange(waiters, {})) w.complete(std::monostate{});
  }

  // What a wait is for.
  enum class Until { opened, flushed, head, data, end };

  bool reached(Until what) const {
    switch (what) {
      case Until::opened:
        return opened;
      case Until::flushed:
        return sent >= written || finished;
      case Until::head:
        return headSeen || finished;
      case Until::data:
        return available() > 0 || finished;
      case Until::end:
        return finished;
    }
    return false;
  }

  QString waitedFor(Until what) const {
    const QString url = shortUrl(request.url);
    switch (what) {
      case Until::opened:
        return QStringLiteral("opening ") + url;
      case Until::flushed:
        return QStringLiteral("flushing the body to ") + url;
      case Until::head:
        return QStringLiteral("response from ") + url;
      case Until::data:
      case Until::end:
        return QStringLiteral("body of ") + url;
    }
    return url;
  }

  // Waits until `what` is reached; a limit that passes fails (and closes) the stream. Callers
  // pass only plain values: temporaries that own something are not safe inside a co_await
  // expression with this compiler.
  QCoro::Task<> waitUntil(Until what, std::optional<std::chrono::milliseconds> limit) {
    auto self = shared_from_this();
    if (!error && !reached(what)) {
      TimerHandle timer;
      if (limit) {
        const std::weak_ptr<StreamCore> weak = self;
        const auto l = *limit;
        const QString text = waitedFor(what);
        timer = timers.singleShot(l, [weak, l, text] {
          if (auto core = weak.lock()) core->fail(std::make_exception_ptr(TimeoutError(l, text)));
        });
      }
      while (!error && !reached(what)) {
        Completer<> c;
        waiters.push_back(c);
        co_await c;
      }
      timer.cancel();
    }
    if (error) std::rethrow_exception(error);
  }

  qint64 available() const { return reply ? reply->bytesAvailable() : 0; }
};

class QtHttpStream final : public HttpStream {
 public:
  explicit QtHttpStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}
  ~QtHttpStream() override { close(); }

  void write(QByteArray chunk) override {
    if (core_->error) std::rethrow_exception(core_->error);
    const auto length = core_->request.bodyLength;
    if (!length || core_->written + chunk.size() > *length) {
      throw StateError(QStringLiteral("Request body is longer than announced"));
    }
    core_->written += chunk.size();
    core_->body->feed(std::move(chunk));
  }

  QCoro::Task<> flush() override {
    auto core = core_;
    co_await core->waitUntil(StreamCore::Until::flushed, core->limits.stall);
  }

  QCoro::Task<HttpStreamResponse> response() override {
    auto core = core_;
    if (core->request.bodyLength && core->written < *core->request.bodyLength && !core->error) {
      throw StateError(QStringLiteral("Request body is incomplete"));
    }
    co_await core->waitUntil(StreamCore::Until::head, core->limits.response);
    HttpStreamResponse out;
    out.url = core->request.url;
    out.statusCode = core->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : core->reply->rawHeaderPairs()) out.headers.append(pair);
    co_return out;
  }

  QCoro::Task<std::optional<QByteArray>> readChunk() override {
    auto core = core_;
    co_await core->waitUntil(StreamCore::Until::data, core->limits.stall);
    if (core->available() == 0) co_return std::nullopt;
    // Bounded, so progress moves steadily even when the socket delivers a whole body at once.
    QByteArray chunk = core->reply->read(kMaxChunkBytes);
    core->received += chunk.size();
    co_return chunk;
  }

  QCoro::Task<QByteArray> readAll() override {
    auto core = core_;
    co_await core->waitUntil(StreamCore::Until::end, core->limits.response);
    QByteArray rest = core->reply->readAll();
    core->received += rest.size();
    co_return rest;
  }

  void close() override { core_->fail(cancelledError()); }

  qint64 bytesSent() const override { return core_->sent; }
  qint64 bytesReceived() const override { return core_->received; }

 private:
  std::shared_ptr<StreamCore> core_;
};

}  // namespace

struct QtHttpStreamClient::State {
  State(Timers& t, HttpStreamLimits l) : timers(t), limits(l) {}
  Timers& timers;
  const HttpStreamLimits limits;
  bool closed = false;
  std::vector<std::weak_ptr<StreamCore>> streams;
};

QtHttpStreamClient::QtHttpStreamClient(Timers& timers, HttpStreamLimits limits)
    : state_(std::make_shared<State>(timers, limits)) {}

QtHttpStreamClient::~QtHttpStreamClient() { close(); }

QCoro::Task<std::unique_ptr<HttpStream>> QtHttpStreamClient::open(HttpStreamRequest request) {
  auto state = state_;
  if (state->closed) throw StateError(QStringLiteral("HTTP client is closed"));
  std::erase_if(state->streams, [](const auto& weak) { return weak.expired(); });
  const bool withBody = request.bodyLength.has_value();
  auto core = std::make_shared<StreamCore>(state->timers, state->limits, std::move(request));
  state->streams.push_back(core);
  core->start();
  auto stream = std::make_unique<QtHttpStream>(core);
  // A body-less request is open once its head is out; the open timer bounds the wait.
  if (!withBody) co_await core->waitUntil(StreamCore::Until::opened, std::nullopt);
  co_return stream;
}

void QtHttpStreamClient::close() {
  if (state_->closed) return;
  state_->closed = true;
  std::vector<std::shared_ptr<StreamCore>> open;
  for (const auto& weak : std::exchange(state_->streams, {})) {
    if (auto core = weak.lock()) open.push_back(std::move(core));
  }
  for (const auto& core : open) core->shutdown(cancelledError());
  // Woken last: a woken run may destroy this client.
  for (const auto& core : open) core->wake();
}

bool QtHttpStreamClient::isClosed() const { return state_->closed; }

HttpStreamClientFactory qtHttpStreamClientFactory(Timers& timers) {
  return [&timers](const HttpStreamLimits& limits) {
    return std::make_unique<QtHttpStreamClient>(timers, limits);
  };
}

}  // namespace platform
