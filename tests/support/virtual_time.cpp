// Virtual time: timers ordered by due time and sequence, fired one at a time by advance().
#include "support/virtual_time.h"

#include <QTimeZone>

namespace testing_support {

VirtualTime::VirtualTime(QDateTime start) : wallStart_(std::move(start)) {}

QDateTime VirtualTime::now() const {
  return wallStart_.addMSecs((elapsed_ + wallOffset_).count()).toUTC();
}

void VirtualTime::setWallClock(QDateTime time) {
  wallOffset_ = std::chrono::milliseconds(wallStart_.msecsTo(time)) - elapsed_;
}

platform::TimerHandle VirtualTime::add(std::chrono::milliseconds delay,
                                       std::chrono::milliseconds interval,
                                       std::function<void()> fn) {
  const Key key{elapsed_ + std::max(delay, 0ms), sequence_++};
  auto entry = std::make_shared<Entry>();
  entry->interval = interval;
  entry->fn = std::move(fn);
  std::weak_ptr<Entry> weak = entry;
  entry->handle = platform::TimerHandle([this, weak] {
    const auto self = weak.lock();
    if (!self) return;
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second == self) {
        timers_.erase(it);
        break;
      }
    }
  });
  timers_.emplace(key, entry);
  return entry->handle;
}

platform::TimerHandle VirtualTime::singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> fn) {
  return add(delay, 0ms, std::move(fn));
}

platform::TimerHandle VirtualTime::periodic(std::chrono::milliseconds interval,
                                            std::function<void()> fn) {
  return add(interval, std::max(interval, 1ms), std::move(fn));
}

void VirtualTime::advance(std::chrono::milliseconds d) {
  const auto target = elapsed_ + std::max(d, 0ms);
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto node = timers_.extract(timers_.begin());
    auto entry = node.mapped();
    elapsed_ = node.key().first;
    if (entry->interval > 0ms) {
      timers_.emplace(Key{elapsed_ + entry->interval, sequence_++}, entry);
    } else {
      entry->handle.markFired();
    }
    auto fn = entry->fn;  // the callback may cancel its own timer
    common::callReporting(fn, log_, platform::kTimerCallbackFailed);
  }
  elapsed_ = target;
}

std::optional<std::chrono::milliseconds> VirtualTime::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first - elapsed_;
}

}  // namespace testing_support
