// The scripted server on cpp-httplib: its own thread, a request log under a mutex, and hangs
// that wait on a condition the test (or the server's stop) releases.
#include "support/fake_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

namespace {

// Serves scripted answers over cpp-httplib on 127.0.0.1. The constructor binds a free port, sends
// every method to Impl::handle, listens on its own thread and waits until the server runs. Each
// request is copied into a RecordedRequest and logged under the mutex, then answered by the
// route's handler, its response sequence or a 404. Hangs and delays wait on one condition variable
// that releaseHangs and the destructor signal, so the server thread's handlers can return and the
// join can finish. Header names are compared case-insensitively, byte by byte.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Returns the first match in recorded order; an empty value looks the same as an absent header, so
// hasHeader tells the two apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (sameName(k, name)) return v;
  }
  return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return sameName(h.first, name); });
}

struct FakeHttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable released;
  // Never reset, so once releaseHangs has run, every later hang answers 503 at once.
  bool hangsReleased = false;
  bool stopping = false;
  std::vector<RecordedRequest> log;
  struct Route {
    std::vector<FakeResponse> responses;
    // Index of the next response; it stops at responses.size(), so the last response repeats.
    size_t next = 0;
    Handler handler;
  };
  std::map<std::pair<std::string, std::string>, Route> routes;

  FakeResponse answer(const RecordedRequest& r) {
    std::unique_lock lock(mutex);
    auto it = routes.find({r.method, r.path});
    if (it == routes.end()) return FakeResponse{404, R"({"error":"not found"})"};
    auto& route = it->second;
    if (route.handler) {
      Handler handler = route.handler;
      // The lock is dropped before the handler runs, so a slow handler does not block logging or
      // other requests, and a handler that calls the server's locking methods does not deadlock on
      // the non-recursive mutex.
      lock.unlock();
      return handler(r);
    }
    // Example: with three responses, next goes 0, 1, 2, 3 and stays at 3, so calls get the first,
    // second and third, then the third again.
    FakeResponse out = route.responses[std::min(route.next, route.responses.size() - 1)];
    if (route.next < route.responses.size()) ++route.next;
    return out;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // httplib's req.path holds only the path, so the query is cut from the raw target and kept as
    // sent.
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    r.remotePort = req.remote_port;
    {
      // Logged before answering, so a test can see a request that is still hanging.
      std::lock_guard lock(mutex);
      log.push_back(r);
    }
    FakeResponse a = answer(r);
    if (a.hang) {
      std::unique_lock lock(mutex);
      // Wakes on releaseHangs or on shutdown; either way the scripted answer is replaced by a 503.
      released.wait(lock, [&] { return hangsReleased || stopping; });
      a = FakeResponse{503, R"({"error":"released"})"};
    }
    // Also applies after a released hang, and waitFor ends early when the server stops.
    if (a.delay > 0ms) waitFor(a.delay);
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    if (a.bodyDelay > 0ms && a.bodyPieces > 1) {
      // A sized body, so the server sends each piece as it is written instead of compressing
      // them all into one.
      auto body = std::make_shared<std::string>(a.body);
      const auto delay = a.bodyDelay;
      const size_t pieces = static_cast<size_t>(a.bodyPieces);
      res.set_content_provider(
          body->size(), a.contentType,
          [this, body, delay, pieces](size_t offset, size_t, httplib::DataSink& sink) {
            // The piece size rounds up. A 10-byte body in 3 pieces gives pieces of 4, so writes of
            // 4, 4 and 2 bytes, each after the delay.
            const size_t piece = std::max<size_t>(1, (body->size() + pieces - 1) / pieces);
            waitFor(delay);
            sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            return true;
          });
    } else if (a.bodyDelay > 0ms) {
      auto body = std::make_shared<std::string>(a.body);
      const auto delay = a.bodyDelay;
      res.set_chunked_content_provider(a.contentType,
                                       [this, body, delay](size_t offset, httplib::DataSink& sink) {
                                         // Only the first call waits. The whole body goes out in
                                         // one write, and done() ends the chunked stream.
                                         if (offset == 0) waitFor(delay);
                                         sink.write(body->data(), body->size());
                                         sink.done();
                                         return true;
                                       });
    } else {
      res.set_content(a.body, a.contentType.c_str());
    }
  }

  // Waits, but gives up early when the server stops.
  void waitFor(std::chrono::milliseconds d) {
    // Shares the condition variable with hangs, so the destructor's notify_all cuts a delay short.
    // releaseHangs also wakes it, but the predicate sends it back to waiting.
    std::unique_lock lock(mutex);
    released.wait_for(lock, d, [&] { return stopping; });
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->handle(req, res);
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Options(".*", handler);
  impl_->server.set_keep_alive_max_count(1000);
  // Bound before the thread starts, so port_ is known when the constructor returns.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until server.stop(). The constructor then polls is_running, so
  // requests made right after construction find a listener.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(1ms);
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex before notifying, so a waiter cannot check the predicate and then miss
    // the wake-up.
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  // Waiting handlers are woken first, so stop and join are not held up by a hang.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

QString FakeHttpServer::baseUrl(const QString& basePath) const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port_) + basePath;
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const {
  return QUrl(baseUrl() + pathAndQuery);
}

void FakeHttpServer::on(const std::string& method, const std::string& path, FakeResponse response) {
  onSequence(method, path, {std::move(response)});
}

void FakeHttpServer::onSequence(const std::string& method, const std::string& path,
                                std::vector<FakeResponse> responses) {
  std::lock_guard lock(impl_->mutex);
  // Replacing a route resets its sequence position and drops any handler set on it.
  impl_->routes[{method, path}] = Impl::Route{std::move(responses), 0, {}};
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = Impl::Route{{}, 0, std::move(handler)};
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> FakeHttpServer::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // Filters a copy of the log, so the lock is not held while comparing.
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::vector<std::string> FakeHttpServer::requestLines() const {
  std::vector<std::string> out;
  for (const auto& r : requests()) out.push_back(r.method + " " + r.path);
  return out;
}

void FakeHttpServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  // Only the log is cleared; routes keep their sequence positions.
  impl_->log.clear();
}

void FakeHttpServer::releaseHangs() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->hangsReleased = true;
  }
  impl_->released.notify_all();
}

}  // namespace testing_support
