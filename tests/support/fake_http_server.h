// A scripted HTTP server on 127.0.0.1 for tests: routes answer with a fixed status, headers and
// body, after a delay, with a slow body, or not at all until released; every request is logged.
#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

struct FakeResponse {
  FakeResponse(int status = 200, std::string body = {}) : status(status), body(std::move(body)) {}

  int status;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};      // before the head is sent
  std::chrono::milliseconds bodyDelay{0};  // head at once, body after this (chunked)
  int bodyPieces = 1;                      // with a body delay: this many pieces, each after it
  bool hang = false;                       // no answer until releaseHangs() or the server stops
};

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // tells connections apart

  // The first value of a header, matched without regard to case; "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `basePath` ("/api/v1").
  QString baseUrl(const QString& basePath = {}) const;
  QUrl url(const QString& pathAndQuery) const;

  // Answers every request for `method` and `path` (no query) the same way.
  void on(const std::string& method, const std::string& path, FakeResponse response);
  // Answers with the responses in turn; the last one repeats.
  void onSequence(const std::string& method, const std::string& path,
                  std::vector<FakeResponse> responses);
  void on(const std::string& method, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  // The requests for one path, in order.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  // "GET /api/v1/x" lines of every request so far, in order.
  std::vector<std::string> requestLines() const;
  void clearRequests();
  // Lets every hanging handler go (they answer 503).
  void releaseHangs();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace testing_support

using testing_support::FakeHttpServer;
using testing_support::FakeResponse;
using testing_support::RecordedRequest;
