// A stopwatch that stands still until a local test server moves it, so a transfer over a real
// socket takes exactly the time the test says. Read on the event loop, set on the server's
// thread.
#pragma once

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace testing_support {

class ServerDrivenClock final : public platform::Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  std::chrono::milliseconds elapsed() const override {
    ++reads_;
    return std::chrono::milliseconds(ms_.load());
  }
  void set(std::chrono::milliseconds t) { ms_ = t.count(); }
  void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
  // How often the stopwatch was read: a server waits on it to know that a measurement began.
  int reads() const { return reads_.load(); }

 private:
  std::atomic<std::int64_t> ms_{0};
  mutable std::atomic<int> reads_{0};
};

}  // namespace testing_support
