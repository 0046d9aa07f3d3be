// One HTTP exchange as the API code needs it: no redirects followed, a time-out on the response
// head (and, where asked, on a silent body, on the whole exchange and on the body's size), body
// bytes and headers returned (a gzip body inflated unless the caller names its own
// Accept-Encoding; charset decoding is the caller's).
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

#include "common/errors.h"

namespace platform {

using namespace std::chrono_literals;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The first value of a header, matched without regard to case.
std::optional<QByteArray> headerValue(const HttpHeaders& headers, QByteArrayView name);

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  std::optional<QByteArray> body;  // DELETE may carry one too
  // A connection of its own, not shared with other requests.
  bool freshConnection = false;
  // Limit for the response head; reading the body is not bounded by it.
  std::chrono::milliseconds timeout = 30s;
  // Longest silence of the body once the head came; none leaves the body unbounded.
  std::optional<std::chrono::milliseconds> bodyStall;
  // Limit for the whole exchange, body included; none leaves it to the other limits.
  std::optional<std::chrono::milliseconds> exchangeLimit;
  // Largest body taken, in bytes (inflated, for a gzip body). The body is read as it arrives, and
  // a longer one (or one whose announced length is longer) fails the request with
  // AnswerTooLargeError at once and aborts it. None leaves the size unbounded.
  std::optional<qint64> maxBodyBytes;
};

struct HttpResponse {
  int statusCode = 0;
  HttpHeaders headers;
  QByteArray body;
  QUrl url;  // the requested URL

  std::optional<QByteArray> header(QByteArrayView name) const { return headerValue(headers, name); }
};

// A socket, DNS or TLS failure. The text begins with the plain phrase for the failure ("Failed
// host lookup", "Connection refused", "Connection reset", "Connection timed out", "Network is
// unreachable", "HandshakeException") followed by the library's own message.
class HttpTransportError : public Error {
 public:
  explicit HttpTransportError(QString message, bool neverSent = false,
                              bool closedUnanswered = false)
      : Error(std::move(message)), neverSent_(neverSent), closedUnanswered_(closedUnanswered) {}
  // The request provably never reached a server: the connection was refused, the name did not
  // resolve, or the TLS handshake failed or had not completed, so nothing of it left.
  bool neverSent() const { return neverSent_; }
  // The connection closed before a byte of an answer came: what a pooled connection that went
  // stale looks like, and what a server that drops the request does.
  bool closedUnanswered() const { return closedUnanswered_; }

 private:
  bool neverSent_;
  bool closedUnanswered_;
};

// No response head came in time, and the https connection's TLS handshake had not completed, so
// nothing of the request had been written: a peer that drops the connection attempt, or takes it
// and never answers the handshake.
class UnsentTimeoutError : public TimeoutError {
 public:
  using TimeoutError::TimeoutError;
};

// The answer's body is longer than the request allows. The text is "The server's answer is
// larger than N MiB." with the request's cap (in KiB for a cap that is not whole MiB).
class AnswerTooLargeError : public Error {
 public:
  explicit AnswerTooLargeError(qint64 maxBytes);
  qint64 maxBytes() const { return maxBytes_; }

 private:
  qint64 maxBytes_;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Raises TimeoutError when no response head came within the request's limit (or the body
  // stalled, or the whole exchange ran past its limit: the request is then aborted;
  // UnsentTimeoutError when an https request's handshake had not completed by then),
  // AnswerTooLargeError past the body's cap (aborted too), and HttpTransportError for other
  // failures, a body cut short ("Connection reset") and a gzip body that is not gzip among them.
  // Any status code is a response.
  virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

class Timers;

// HttpTransport on QNetworkAccessManager; the time-out runs on the given timers.
class QtHttpTransport final : public HttpTransport {
 public:
  explicit QtHttpTransport(Timers& timers);
  ~QtHttpTransport() override;
  QCoro::Task<HttpResponse> send(HttpRequest request) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
