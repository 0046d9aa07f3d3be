#include "support/streaming_http_server.h"

#include <httplib.h>

namespace testing_support {

std::string StreamingTransfer::header(const std::string& name) const {
  const httplib::detail::ci less;
  for (const auto& [k, v] : headers) {
    if (!less(k, name) && !less(name, k)) return v;
  }
  return {};
}

StreamingHttpServer::StreamingHttpServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Get("/__down",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
  // The same stream as the answer to a POST, for clients whose answers to posts are capped.
  server_->Post("/__down", [this](const httplib::Request& req, httplib::Response& res) {
    download(req, res);
  });
  server_->Post("/__up",
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) { upload(req, res, reader); });
  // One exchange per connection, as the streaming client makes them.
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(1ms);
}

StreamingHttpServer::~StreamingHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

size_t StreamingHttpServer::record(const httplib::Request& req) {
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

void StreamingHttpServer::update(size_t index,
                                 const std::function<void(StreamingTransfer&)>& change) {
  std::lock_guard lock(mutex_);
  change(transfers_[index]);
}

void StreamingHttpServer::pause(std::chrono::microseconds d) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, d, [&] { return stopping_; });
}

void StreamingHttpServer::pauseUntil(std::chrono::steady_clock::time_point t) {
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, t, [&] { return stopping_; });
}

void StreamingHttpServer::download(const httplib::Request& req, httplib::Response& res) {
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
          pauseUntil(*firstByte + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::duration<double>(static_cast<double>(offset) *
                                                                    8 / s.downloadBitsPerSecond)));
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

void StreamingHttpServer::upload(const httplib::Request& req, httplib::Response& res,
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

bool StreamingHttpServer::waitForRelease(httplib::DataSink& sink) {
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

bool StreamingHttpServer::hungUp(size_t index) {
  update(index, [](StreamingTransfer& t) {
    if (t.finished || t.peerClosed) return;
    t.peerClosed = true;
    t.endedAt = std::chrono::steady_clock::now();
  });
  return false;
}

}  // namespace testing_support
