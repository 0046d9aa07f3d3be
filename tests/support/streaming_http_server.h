// A speed-test style server on 127.0.0.1 for streaming tests and benchmarks: "/__down?bytes=N"
// streams N bytes in chunks, "/__up" counts what it receives; it can stall, pace its chunks and
// answer other statuses, and it records each transfer, when it ran and whether the peer hung up.
#pragma once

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

namespace httplib {
class ContentReader;
class DataSink;
struct Request;
struct Response;
class Server;
}  // namespace httplib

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

  // The value of the first header named `name` in any case, else "".
  std::string header(const std::string& name) const;
};

class StreamingHttpServer {
 public:
  // Listens on a free port of 127.0.0.1 until destroyed.
  StreamingHttpServer();
  ~StreamingHttpServer();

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
  size_t record(const httplib::Request& req);
  void update(size_t index, const std::function<void(StreamingTransfer&)>& change);
  // Sleeps, but not past a stop.
  void pause(std::chrono::microseconds d);
  void pauseUntil(std::chrono::steady_clock::time_point t);
  void download(const httplib::Request& req, httplib::Response& res);
  void upload(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader);
  // Waits for release() while watching the connection; false when the peer hung up first.
  bool waitForRelease(httplib::DataSink& sink);
  bool hungUp(size_t index);

  std::unique_ptr<httplib::Server> server_;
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
