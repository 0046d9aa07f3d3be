// A scripted platform::HttpTransport for tests: replies chosen by URL prefix (an answer, a
// time-out or a transport error, optionally after a delay on the given timers) or by a header
// the request carries, and a log of every request exactly as the caller handed it over.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "platform/clock.h"
#include "platform/http_transport.h"

namespace testing_support {

struct FakeReply {
  enum class Kind { respond, timeout, fail };

  Kind kind = Kind::respond;
  int status = 200;
  QByteArray body;
  platform::HttpHeaders headers;
  QString error;                       // the text of a transport error
  bool neverSent = false;              // the error says the request reached no server
  std::chrono::milliseconds delay{0};  // before answering or failing; needs timers

  // An answer with "content-type: application/json".
  static FakeReply json(int status, QByteArray body = "{}") {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"content-type", "application/json"}};
    return r;
  }
  // An answer with the given content-type header (none when `contentType` is absent).
  static FakeReply raw(int status, QByteArray body, std::optional<QByteArray> contentType) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    if (contentType) r.headers = {{"content-type", *contentType}};
    return r;
  }
  // No head within the request's limit: with timers, TimeoutError once that limit has passed on
  // them; without, at once.
  static FakeReply timeout() {
    FakeReply r;
    r.kind = Kind::timeout;
    return r;
  }
  static FakeReply failure(QString text = QStringLiteral("Connection refused: refused")) {
    FakeReply r;
    r.kind = Kind::fail;
    r.error = std::move(text);
    return r;
  }
  // A failure before anything of the request was written (refused, no such host, TLS).
  static FakeReply unreached(QString text = QStringLiteral("Connection refused: refused")) {
    FakeReply r = failure(std::move(text));
    r.neverSent = true;
    return r;
  }
  FakeReply after(std::chrono::milliseconds d) const {
    FakeReply r = *this;
    r.delay = d;
    return r;
  }
};

class FakeHttpTransport final : public platform::HttpTransport {
 public:
  explicit FakeHttpTransport(platform::Timers* timers = nullptr) : timers_(timers) {}

  // Every request whose URL starts with `urlPrefix` gets `reply`; the longest prefix wins.
  void on(const QString& urlPrefix, FakeReply reply) { onSequence(urlPrefix, {std::move(reply)}); }
  // The replies in turn; the last one repeats.
  void onSequence(const QString& urlPrefix, std::vector<FakeReply> replies) {
    routes_[urlPrefix] = Route{std::move(replies), 0};
  }
  // Every request that carries `header` with exactly `value` gets `reply`, whatever its URL (a
  // backend that has revoked a token, say); none again lifts it.
  void onHeader(QByteArray header, QByteArray value, std::optional<FakeReply> reply) {
    if (!reply) {
      headerRoutes_.erase({header, value});
      return;
    }
    headerRoutes_[{std::move(header), std::move(value)}] = std::move(*reply);
  }

  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    requests_.push_back(request);
    const FakeReply reply = replyFor(request);
    if (reply.delay > std::chrono::milliseconds(0) && timers_) {
      // A limit on the whole exchange ends an answer that would come later.
      if (const auto whole = request.exchangeLimit; whole && *whole < reply.delay) {
        co_await timers_->sleep(*whole);
        throw TimeoutError(
            *whole, QStringLiteral("response from ") + request.url.toString(QUrl::RemoveQuery));
      }
      co_await timers_->sleep(reply.delay);
    }
    if (reply.kind == FakeReply::Kind::timeout) {
      if (timers_) co_await timers_->sleep(request.timeout);
      throw TimeoutError(request.timeout, QStringLiteral("response from ") +
                                              request.url.toString(QUrl::RemoveQuery));
    }
    if (reply.kind == FakeReply::Kind::fail) throw platform::HttpTransportError(reply.error, reply.neverSent);
    if (request.maxBodyBytes && reply.body.size() > *request.maxBodyBytes) {
      throw platform::AnswerTooLargeError(*request.maxBodyBytes);
    }
    co_return platform::HttpResponse{reply.status, reply.headers, reply.body, request.url};
  }

  const std::vector<platform::HttpRequest>& requests() const { return requests_; }
  // "GET https://host/path?query" of every request so far, in order.
  QStringList requestLines() const {
    QStringList out;
    for (const auto& r : requests_) {
      out.append(QString::fromLatin1(r.method) + u' ' + r.url.toString(QUrl::FullyEncoded));
    }
    return out;
  }
  void clearRequests() { requests_.clear(); }

 private:
  struct Route {
    std::vector<FakeReply> replies;
    size_t next = 0;
  };

  FakeReply replyFor(const platform::HttpRequest& request) {
    for (const auto& [header, reply] : headerRoutes_) {
      if (platform::headerValue(request.headers, header.first) == header.second) return reply;
    }
    return next(request.url.toString(QUrl::FullyEncoded));
  }

  FakeReply next(const QString& url) {
    Route* best = nullptr;
    qsizetype bestLength = -1;
    for (auto& [prefix, route] : routes_) {
      if (url.startsWith(prefix) && prefix.size() > bestLength) {
        best = &route;
        bestLength = prefix.size();
      }
    }
    if (!best || best->replies.empty()) return FakeReply::json(404, R"({"error":"not found"})");
    FakeReply out = best->replies[std::min(best->next, best->replies.size() - 1)];
    if (best->next < best->replies.size()) ++best->next;
    return out;
  }

  platform::Timers* timers_;
  std::map<QString, Route> routes_;
  std::map<std::pair<QByteArray, QByteArray>, FakeReply> headerRoutes_;
  std::vector<platform::HttpRequest> requests_;
};

}  // namespace testing_support

using testing_support::FakeHttpTransport;
using testing_support::FakeReply;
