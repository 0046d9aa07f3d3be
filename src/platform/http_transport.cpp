// The HTTP transport on QNetworkAccessManager: one reply per request, its head time-out on the
// given timers, Qt's network errors turned into the failure phrases callers test for, and gzip
// answers inflated as they arrive.
#include "platform/http_transport.h"

#include <zlib.h>

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/network_failure.h"

namespace platform {

std::optional<QByteArray> headerValue(const HttpHeaders& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

namespace {

// The cap as people read it: whole MiB, else KiB.
QString capText(qint64 maxBytes) {
  constexpr qint64 kMiB = 1024 * 1024;
  if (maxBytes >= kMiB && maxBytes % kMiB == 0)
    return QString::number(maxBytes / kMiB) + QStringLiteral(" MiB");
  return QString::number(static_cast<double>(maxBytes) / 1024.0) + QStringLiteral(" KiB");
}

// How much of a capped body Qt may read ahead of the transport: the cap's overshoot, and what a
// slow event loop lets pile up, stay this small.
constexpr qint64 kReadAheadBytes = 1024 * 1024;

// Answers are asked for in gzip and inflated here rather than by Qt: an answer Qt inflates loses
// its length, and Qt then takes a connection closed mid-body for the body's end (and fails a
// large answer that compresses well while still reporting its status).
constexpr char kAcceptedEncoding[] = "gzip";
// Inflated output per step: what a capped body may overshoot its cap by before it fails.
constexpr qsizetype kInflateStepBytes = 64 * 1024;

// A gzip body inflated piece by piece as it arrives.
class GzipInflater {
 public:
  GzipInflater() { ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK; }
  ~GzipInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // Hands what `in` inflates to to `out`, and stops early once more than `room` bytes came out
  // (the caller then fails the body). False when the bytes are not gzip.
  template <class Out>
  bool inflate(QByteArrayView in, qint64 room, Out&& out) {
    if (!ready_) return false;
    if (!in.isEmpty()) fed_ = true;
    qint64 produced = 0;
    while (!in.isEmpty()) {
      const qsizetype slice = std::min<qsizetype>(in.size(), std::numeric_limits<int>::max());
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      stream_.avail_in = static_cast<uInt>(slice);
      for (;;) {
        if (ended_) {
          if (stream_.avail_in == 0) break;
          // Another member follows: gzip allows several in a row.
          if (inflateReset(&stream_) != Z_OK) return false;
          ended_ = false;
        }
        QByteArray piece(kInflateStepBytes, Qt::Uninitialized);
        stream_.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream_.avail_out = static_cast<uInt>(piece.size());
        const int rc = ::inflate(&stream_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
        ended_ = rc == Z_STREAM_END;
        const bool filled = stream_.avail_out == 0;
        piece.truncate(piece.size() - static_cast<qsizetype>(stream_.avail_out));
        produced += piece.size();
        if (!piece.isEmpty()) out(std::move(piece));
        if (produced > room) return true;
        if (rc == Z_BUF_ERROR || (!filled && stream_.avail_in == 0)) break;
      }
      if (stream_.avail_in != 0) return false;
      in = in.sliced(slice);
    }
    return true;
  }
  // Some of the body came, and its stream has not ended.
  bool cutShort() const { return fed_ && !ended_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool fed_ = false;
  bool ended_ = false;
};

bool isGzip(const QByteArray& contentEncoding) {
  const QByteArray coding = contentEncoding.trimmed().toLower();
  return coding == "gzip" || coding == "x-gzip";
}

std::exception_ptr notGzipError() {
  return std::make_exception_ptr(
      HttpTransportError(QStringLiteral("The response body is not valid gzip data")));
}

// A compressed body that ended before its stream did: the connection broke off.
std::exception_ptr cutShortError() {
  return std::make_exception_ptr(
      HttpTransportError(QStringLiteral("Connection reset: the answer broke off before its end")));
}

// A failure of the connection itself. With a status code already read, it means the answer broke
// off after its head (the body is cut short); the other errors Qt reports alongside a status
// code are only its reading of that status (404 and the like).
bool isConnectionFailure(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ConnectionRefusedError &&
          error <= QNetworkReply::UnknownNetworkError) ||
         (error >= QNetworkReply::ProxyConnectionRefusedError &&
          error <= QNetworkReply::ProxyTimeoutError) ||
         error == QNetworkReply::ProtocolFailure;
}

// A request body that can be read once. Qt sends a request again on its own when the server
// closes the connection without answering, rewinding the body first; refusing the rewind makes
// that a failure of the request instead, so the server never sees it twice. Every request but
// HEAD carries one, an empty one where there is no body.
class OneShotBody final : public QIODevice {
 public:
  explicit OneShotBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
  qint64 size() const override { return bytes_.size(); }
  bool reset() override { return false; }
  bool seek(qint64 pos) override { return pos == this->pos() && QIODevice::seek(pos); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min<qint64>(maxSize, bytes_.size() - pos());
    if (n <= 0) return n == 0 ? 0 : -1;
    std::memcpy(data, bytes_.constData() + pos(), static_cast<size_t>(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
};

HttpHeaders responseHeaders(const QNetworkReply* reply) {
  HttpHeaders out;
  for (const auto& pair : reply->rawHeaderPairs()) out.append({pair.first, pair.second});
  return out;
}

}  // namespace

AnswerTooLargeError::AnswerTooLargeError(qint64 maxBytes)
    : Error(QStringLiteral("The server's answer is larger than %1.").arg(capText(maxBytes))),
      maxBytes_(maxBytes) {}

struct QtHttpTransport::Impl {
  explicit Impl(Timers& t) : timers(t) {}
  Timers& timers;
  QNetworkAccessManager shared;
  // Replies of requests in flight, on the shared manager or a fresh one; finished ones go null.
  std::vector<QPointer<QNetworkReply>> replies;
  // Set while the transport goes: a caller that a failed request resumes (a failover to the
  // next base URL) must not start a request on a manager about to be deleted.
  bool closing = false;
};

QtHttpTransport::QtHttpTransport(Timers& timers) : impl_(std::make_unique<Impl>(timers)) {}

QtHttpTransport::~QtHttpTransport() {
  // Requests in flight end here as failures. Without this the shared manager would delete its
  // replies silently, and their callers would wait for ever.
  impl_->closing = true;
  const auto replies = std::move(impl_->replies);
  for (const auto& reply : replies) {
    if (reply) reply->abort();
  }
}

QCoro::Task<HttpResponse> QtHttpTransport::send(HttpRequest request) {
  if (impl_->closing) throw StateError(QStringLiteral("The HTTP transport is closed."));
  QNetworkRequest qreq(request.url);
  qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) qreq.setRawHeader(name, value);
  // A caller that names its encodings decodes the body itself.
  const bool inflate = !headerValue(request.headers, "Accept-Encoding");
  if (inflate) qreq.setRawHeader("Accept-Encoding", kAcceptedEncoding);

  QNetworkAccessManager* manager = &impl_->shared;
  std::unique_ptr<QNetworkAccessManager> own;
  if (request.freshConnection) {
    own = std::make_unique<QNetworkAccessManager>();
    manager = own.get();
  }
  // Qt reads a custom "HEAD" as a request whose answer has a body, and waits for it for ever.
  QNetworkReply* reply = nullptr;
  if (request.method == "HEAD" && !request.body) {
    reply = manager->head(qreq);
  } else {
    // The length goes out with every request that carries a body device, so a POST without a
    // body says "Content-Length: 0" instead of leaving the server to wait for one.
    auto body = std::make_unique<OneShotBody>(request.body.value_or(QByteArray()));
    qreq.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    reply = manager->sendCustomRequest(qreq, request.method, body.get());
    body.release()->setParent(reply);
  }
  QPointer<QNetworkReply> guard(reply);
  std::erase_if(impl_->replies, [](const QPointer<QNetworkReply>& r) { return r.isNull(); });
  impl_->replies.push_back(guard);

  Completer<HttpResponse> done;
  const QUrl url = request.url;
  // Only a connection of the request's own has a handshake that is provably the request's: a
  // shared one may be reused, already past it.
  const bool secure =
      request.freshConnection && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
  const QString shown = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
  const std::optional<qint64> cap = request.maxBodyBytes;
  // Fails the wait first and aborts second: the abort's own "finished" then finds it decided.
  const auto abandon = [guard, done](std::exception_ptr why) {
    if (done.isDone()) return;
    done.fail(std::move(why));
    if (guard) guard->abort();
  };
  const auto expire = [abandon](std::chrono::milliseconds limit, const QString& what) {
    abandon(std::make_exception_ptr(TimeoutError(limit, what)));
  };
  struct Exchange {
    bool headSeen = false;
    // The TLS handshake completed. Before that nothing of an https request is on the wire.
    bool secured = false;
    // The body as it arrived, so Qt holds no more than its read-ahead. Kept in pieces and
    // joined once at the end: growing one buffer would copy it at every doubling and, for a
    // moment, hold it twice.
    std::vector<QByteArray> pieces;
    qint64 bodySize = 0;
    // Set at the head of a gzip answer.
    std::unique_ptr<GzipInflater> inflater;
    void add(QByteArray piece) {
      bodySize += piece.size();
      if (!piece.isEmpty()) pieces.push_back(std::move(piece));
    }
    // Takes bytes as they came off the connection, inflating a gzip body up to a little past
    // `cap`; false when that body is not gzip.
    bool take(QByteArray bytes, std::optional<qint64> cap) {
      if (!inflater) {
        add(std::move(bytes));
        return true;
      }
      const qint64 room = cap ? *cap - bodySize : std::numeric_limits<qint64>::max();
      return inflater->inflate(bytes, room, [this](QByteArray piece) { add(std::move(piece)); });
    }
    QByteArray joined() {
      QByteArray out;
      if (pieces.size() == 1) {
        out = std::move(pieces.front());
        pieces.clear();
        return out;
      }
      out.reserve(bodySize);
      for (QByteArray& piece : pieces) out.append(std::exchange(piece, {}));
      pieces.clear();
      return out;
    }
    TimerHandle head;
    TimerHandle stall;
    TimerHandle exchange;
    void cancel() {
      head.cancel();
      stall.cancel();
      exchange.cancel();
    }
  };
  auto limits = std::make_shared<Exchange>();
  const auto tooLarge = [limits, abandon, cap] {
    limits->pieces.clear();
    abandon(std::make_exception_ptr(AnswerTooLargeError(*cap)));
  };
  if (cap) {
    // Qt hands the size to its network thread only once the request has started there, and
    // drops it when set before: a request with a body device starts on the next turn of the
    // loop, so the size is set again on that turn, queued behind the start. Without it the
    // thread reads the body as fast as the server sends, past the cap and into memory.
    reply->setReadBufferSize(kReadAheadBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadAheadBytes); }, Qt::QueuedConnection);
  }
  Timers* timers = &impl_->timers;
  // (Re)starts the body's stall limit: at the head, then at every piece of the body. Not once
  // the exchange is decided: progress Qt reports after an abort would leave a timer behind.
  const auto armStall = [timers, limits, expire, shown, done, stall = request.bodyStall] {
    if (!stall || done.isDone()) return;
    limits->stall.cancel();
    limits->stall = timers->singleShot(
        *stall, [expire, stall, shown] { expire(*stall, QStringLiteral("body of ") + shown); });
  };
  QObject::connect(
      reply, &QNetworkReply::metaDataChanged, reply,
      [reply, limits, armStall, cap, tooLarge, inflate] {
        limits->headSeen = true;
        armStall();
        if (inflate && !limits->inflater && isGzip(reply->rawHeader("Content-Encoding"))) {
          limits->inflater = std::make_unique<GzipInflater>();
        }
        // An announced length past the cap fails before any of the body is read. A gzip body's
        // length is the compressed one, which for data that does not compress exceeds what it
        // inflates to: that body is held to the cap as it inflates instead.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (cap && !limits->inflater && length.isValid() && length.toLongLong() > *cap) tooLarge();
      });
  QObject::connect(reply, &QNetworkReply::encrypted, reply, [limits] { limits->secured = true; });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, armStall);
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [reply, limits, cap, tooLarge, abandon] {
                     if (!limits->take(reply->readAll(), cap)) {
                       limits->pieces.clear();
                       abandon(notGzipError());
                     } else if (cap && limits->bodySize > *cap) {
                       tooLarge();
                     }
                   });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, url, limits, cap, secure] {
    limits->cancel();
    // Everything is taken from the reply, and its deletion scheduled, before the waiting
    // coroutine resumes: that coroutine may drop the transport and with it the reply.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<HttpResponse> answer;
    std::exception_ptr failure;
    if (status.isValid() && !isConnectionFailure(reply->error())) {
      if (!limits->take(reply->readAll(), cap)) {
        failure = notGzipError();
      } else if (cap && limits->bodySize > *cap) {
        failure = std::make_exception_ptr(AnswerTooLargeError(*cap));
      } else if (limits->inflater && limits->inflater->cutShort()) {
        failure = cutShortError();
      } else {
        answer.emplace(HttpResponse{status.toInt(), responseHeaders(reply), limits->joined(), url});
      }
    } else {
      failure = std::make_exception_ptr(
          networkFailure(*reply, !secure || limits->secured, status.isValid()));
    }
    limits->pieces.clear();
    reply->deleteLater();
    if (answer) {
      done.complete(std::move(*answer));
    } else {
      done.fail(failure);
    }
  });

  const auto headLimit = request.timeout;
  limits->head = timers->singleShot(headLimit, [limits, expire, abandon, headLimit, shown, secure] {
    if (limits->headSeen) return;
    // No handshake, no request: a peer that drops the connection attempt or never answers the
    // TLS hello has none of it.
    if (secure && !limits->secured) {
      abandon(std::make_exception_ptr(
          UnsentTimeoutError(headLimit, QStringLiteral("connection to ") + shown)));
      return;
    }
    expire(headLimit, QStringLiteral("response from ") + shown);
  });
  if (const auto whole = request.exchangeLimit) {
    limits->exchange = timers->singleShot(*whole, [limits, expire, whole, shown] {
      expire(*whole,
             (limits->headSeen ? QStringLiteral("body of ") : QStringLiteral("response from ")) +
                 shown);
    });
  }

  std::exception_ptr error;
  std::optional<HttpResponse> response;
  try {
    response.emplace(co_await done);
  } catch (...) {
    error = std::current_exception();
  }
  limits->cancel();
  if (own) own.release()->deleteLater();
  if (error) std::rethrow_exception(error);
  co_return std::move(*response);
}

}  // namespace platform
