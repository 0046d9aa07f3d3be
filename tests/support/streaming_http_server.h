// A speed-test style server on 127.0.0.1 for streaming tests and benchmarks: "/__down?bytes=N"
// streams N bytes in chunks, "/__up" counts what it receives; it can stall, pace its chunks and
// answer other statuses, and it records each transfer, when it ran and whether the peer hung up.
#pragma once

#include <httplib.h>

#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_sync.h"

namespace testing_support {

using namespace std::chrono_literals;

// How the server behaves; change it through StreamingHttpServer::script() before a request.
struct StreamingScript {
  int latencyStatus = 200;   // "/__down?bytes=0"
  int downloadStatus = 200;  // "/__down" asking for bytes
  int uploadStatus = 200;
  long downloadCap = -1;  // serve at most this many bytes; -1 serves what was asked
  size_t chunkBytes = 65536;
  std::chrono::microseconds chunkPause{0};
  // Paces a download's chunks at this rate, each written when the bytes before it are due
  // from the first one on (0: as fast as the socket takes them).
  double downloadBitsPerSecond = 0;
  std::chrono::milliseconds headDelay{0};  // before the head of a download
  bool stallDownloadBody = false;          // head, then no byte until released
  bool stallUploadBody = false;            // head read, body left unread until released
  // Called on the server's thread: before the head of every "/__down" answer (with the bytes
  // asked for, 0 for a latency probe), before a download's last chunk, and after an upload's
  // body was read in full (before the answer).
  std::function<void(long asked)> onDownloadHead;
  std::function<void()> beforeLastDownloadChunk;
  std::function<void()> afterUploadBody;
};

struct StreamingTransfer {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  long bytes = 0;           // body bytes sent (download) or received (upload)
  bool finished = false;    // the body went through in full
  bool peerClosed = false;  // the client closed the connection before the end
  bool patternOk = true;    // upload: every byte was (offset mod 65536) mod 251
  TimePoint startedAt{};    // handler entered (download: before the head)
  TimePoint firstByteAt{};  // download: the first body byte about to be written
  TimePoint endedAt{};      // last byte written or read, or the hang-up seen

  std::string header(const std::string& name) const {
    const httplib::detail::ci less;
    for (const auto& [k, v] : headers) {
      if (!less(k, name) && !less(name, k)) return v;
    }
    return {};
  }
};

class StreamingHttpServer {
 public:
  StreamingHttpServer() {
    server_.Get("/__down", [this](const httplib::Request& req, httplib::Response& res) {
      download(req, res);
    });
    // The same stream as the answer to a POST, for clients whose answers to posts are capped.
    server_.Post("/__down", [this](const httplib::Request& req, httplib::Response& res) {
      download(req, res);
    });
    server_.Post("/__up",
                 [this](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { upload(req, res, reader); });
    // One exchange per connection, as the streaming client makes them.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }

  ~StreamingHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  StreamingHttpServer(const StreamingHttpServer&) = delete;
  StreamingHttpServer& operator=(const StreamingHttpServer&) = delete;

  int port() const { return port_; }
  QUrl url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + pathAndQuery);
  }

  void script(const std::function<void(StreamingScript&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
  }
  // Lets stalled transfers go on.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }

  std::vector<StreamingTransfer> transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
  }
  std::vector<StreamingTransfer> transfersTo(const std::string& path) const {
    std::vector<StreamingTransfer> out;
    for (auto& t : transfers()) {
      if (t.path == path) out.push_back(std::move(t));
    }
    return out;
  }
  // Runs the event loop until the last transfer to `path` saw the client hang up; false when
  // `limit` passed first.
  bool sawHangUp(const std::string& path, std::chrono::milliseconds limit = 3s) const {
    return spinUntil(
        [&] {
          const auto t = transfersTo(path);
          return !t.empty() && t.back().peerClosed;
        },
        limit);
  }
  // Received upload bytes so far, over all uploads.
  long uploadedBytes() const { return uploaded_.load(); }

 private:
  // Index of a new transfer record for this request.
  size_t record(const httplib::Request& req) {
    StreamingTransfer t;
    t.method = req.method;
    t.path = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) t.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) t.headers.emplace_back(k, v);
    t.startedAt = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    transfers_.push_back(std::move(t));
    return transfers_.size() - 1;
  }

  void update(size_t index, const std::function<void(StreamingTransfer&)>& change) {
    std::lock_guard lock(mutex_);
    change(transfers_[index]);
  }

  // Sleeps, but not past a stop.
  void pause(std::chrono::microseconds d) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, d, [&] { return stopping_; });
  }
  void pauseUntil(std::chrono::steady_clock::time_point t) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, t, [&] { return stopping_; });
  }

  void download(const httplib::Request& req, httplib::Response& res) {
    const size_t index = record(req);
    StreamingScript s;
    {
      std::lock_guard lock(mutex_);
      s = script_;
    }
    const long asked = req.has_param("bytes") ? std::stol(req.get_param_value("bytes")) : 0;
    const int status = asked == 0 ? s.latencyStatus : s.downloadStatus;
    if (s.headDelay > 0ms) pause(s.headDelay);
    if (s.onDownloadHead) s.onDownloadHead(asked);
    res.status = status;
    if (status != 200 || asked == 0) {
      const std::string body = status == 200 ? "" : "status " + std::to_string(status);
      res.set_content(body, "text/plain");
      update(index, [](StreamingTransfer& t) {
        t.finished = true;
        t.endedAt = std::chrono::steady_clock::now();
      });
      return;
    }
    const long total = s.downloadCap >= 0 ? std::min(asked, s.downloadCap) : asked;
    auto firstByte = std::make_shared<std::chrono::steady_clock::time_point>();
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, index, total, s, firstByte](size_t offset, httplib::DataSink& sink) {
          if (s.stallDownloadBody && !waitForRelease(sink)) return hungUp(index);
          if (static_cast<long>(offset) >= total) {
            update(index, [](StreamingTransfer& t) {
              t.finished = true;
              t.endedAt = std::chrono::steady_clock::now();
            });
            sink.done();
            return true;
          }
          const long n = std::min<long>(static_cast<long>(s.chunkBytes), total - offset);
          if (offset + n >= static_cast<size_t>(total) && s.beforeLastDownloadChunk) {
            s.beforeLastDownloadChunk();
          }
          if (s.chunkPause > 0us) pause(s.chunkPause);
          if (offset == 0) {
            *firstByte = std::chrono::steady_clock::now();
            update(index, [&](StreamingTransfer& t) { t.firstByteAt = *firstByte; });
          } else if (s.downloadBitsPerSecond > 0) {
            pauseUntil(
                *firstByte +
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(
                    static_cast<double>(offset) * 8 / s.downloadBitsPerSecond)));
          }
          const std::string chunk(static_cast<size_t>(n), 'x');
          if (!sink.write(chunk.data(), chunk.size())) return hungUp(index);
          update(index, [n](StreamingTransfer& t) { t.bytes += n; });
          return true;
        },
        [this, index](bool success) {
          if (!success) hungUp(index);
        });
  }

  void upload(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
    const size_t index = record(req);
    StreamingScript s;
    {
      std::lock_guard lock(mutex_);
      s = script_;
    }
    if (s.stallUploadBody) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return released_ || stopping_; });
    }
    long count = 0;
    bool pattern = true;
    const bool complete = reader([&](const char* data, size_t length) {
      for (size_t i = 0; i < length; ++i) {
        const long offset = count + static_cast<long>(i);
        if (static_cast<unsigned char>(data[i]) != (offset % 65536) % 251) pattern = false;
      }
      count += static_cast<long>(length);
      uploaded_ += static_cast<long>(length);
      update(index, [count](StreamingTransfer& t) { t.bytes = count; });
      return true;
    });
    update(index, [&](StreamingTransfer& t) {
      t.finished = complete;
      t.peerClosed = !complete;
      t.patternOk = pattern;
      t.endedAt = std::chrono::steady_clock::now();
    });
    if (complete && s.afterUploadBody) s.afterUploadBody();
    res.status = s.uploadStatus;
    res.set_content(s.uploadStatus == 200 ? "ok" : "status " + std::to_string(s.uploadStatus),
                    "text/plain");
  }

  // Waits for release() while watching the connection; false when the peer hung up first.
  bool waitForRelease(httplib::DataSink& sink) {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        if (released_ || stopping_) return true;
        wake_.wait_for(lock, 5ms, [&] { return released_ || stopping_; });
        if (released_ || stopping_) return true;
      }
      if (!sink.is_writable()) return false;
    }
  }

  bool hungUp(size_t index) {
    update(index, [](StreamingTransfer& t) {
      if (t.finished || t.peerClosed) return;
      t.peerClosed = true;
      t.endedAt = std::chrono::steady_clock::now();
    });
    return false;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool released_ = false;
  StreamingScript script_;
  std::vector<StreamingTransfer> transfers_;
  std::atomic<long> uploaded_{0};
};

}  // namespace testing_support

using testing_support::StreamingHttpServer;
using testing_support::StreamingScript;
using testing_support::StreamingTransfer;
