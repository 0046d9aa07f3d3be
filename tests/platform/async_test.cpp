// Virtual time, the completer, shared tasks and time-outs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/async.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using platform::Completer;
using platform::SharedTask;
using ::testing::ElementsAre;

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> sleepThen(platform::Timers& timers, std::chrono::milliseconds d, int value,
                           std::vector<int>* order) {
  co_await timers.sleep(d);
  order->push_back(value);
  co_return value;
}

TEST(VirtualTimeTest, FiresTimersInDueOrderAtTheirOwnMoment) {
  VirtualTime time;
  std::vector<std::pair<int, long>> fired;
  time.singleShot(3s, [&] { fired.push_back({3, time.elapsed().count()}); });
  time.singleShot(1s, [&] { fired.push_back({1, time.elapsed().count()}); });
  time.singleShot(1s, [&] { fired.push_back({11, time.elapsed().count()}); });
  auto cancelled = time.singleShot(2s, [&] { fired.push_back({2, 0}); });
  cancelled.cancel();
  int ticks = 0;
  auto periodic = time.periodic(1500ms, [&] { ++ticks; });

  time.advance(2999ms);
  EXPECT_THAT(fired, ElementsAre(std::pair{1, 1000L}, std::pair{11, 1000L}));
  time.advance(1ms);
  EXPECT_EQ(fired.back(), (std::pair{3, 3000L}));
  EXPECT_EQ(ticks, 2);
  periodic.cancel();
  time.advance(10s);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(time.pendingTimers(), 0);
  EXPECT_EQ(time.now(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 13), QTimeZone::utc()));
}

TEST(VirtualTimeTest, ResumesSleepersInOrder) {
  VirtualTime time;
  std::vector<int> order;
  auto late = sleepThen(time, 5s, 5, &order);
  auto early = sleepThen(time, 2s, 2, &order);
  time.advance(4s);
  EXPECT_THAT(order, ElementsAre(2));
  time.advance(1s);
  EXPECT_THAT(order, ElementsAre(2, 5));
  EXPECT_EQ(runSync(std::move(late)), 5);
}

QCoro::Task<int> waitFor(Completer<int> c) { co_return co_await c; }

TEST(SharedTaskTest, EveryJoinerGetsTheResult) {
  Completer<int> source;
  SharedTask<int> shared(waitFor(source));
  auto first = shared.join();
  auto second = shared.join();
  source.complete(7);
  source.complete(8);  // later completions are ignored
  EXPECT_EQ(runSync(std::move(first)), 7);
  EXPECT_EQ(runSync(std::move(second)), 7);
  EXPECT_EQ(runSync(shared.join()), 7);  // also after it finished
}

TEST(SharedTaskTest, EveryJoinerGetsTheError) {
  Completer<int> source;
  SharedTask<int> shared(waitFor(source));
  auto first = shared.join();
  auto second = shared.join();
  source.fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
  EXPECT_EQ(runSyncErrorText(std::move(first)), "gone");
  EXPECT_EQ(runSyncErrorText(std::move(second)), "gone");
}

TEST(WithTimeoutTest, RaisesAtTheLimitAndLetsTheLoserRun) {
  VirtualTime time;
  std::vector<int> order;
  auto guarded = platform::withTimeout(time, sleepThen(time, 10s, 1, &order), 3s,
                                       QStringLiteral("the engine"));
  time.advance(3s);
  try {
    runSync(std::move(guarded));
    FAIL() << "expected a time-out";
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "TimeoutError after 3s: the engine");
  }
  time.advance(7s);
  EXPECT_THAT(order, ElementsAre(1));
}

TEST(WithTimeoutTest, ResultBeforeTheLimitCancelsTheTimer) {
  VirtualTime time;
  std::vector<int> order;
  auto guarded = platform::withTimeout(time, sleepThen(time, 1s, 4, &order), 3s, QStringLiteral("x"));
  time.advance(1s);
  EXPECT_EQ(runSync(std::move(guarded)), 4);
  EXPECT_EQ(time.pendingTimers(), 0);
}

TEST(FireAndForgetTest, FailureGoesToTheLogSink) {
  std::vector<std::pair<QString, QString>> lines;
  LogSink log = [&](const QString& level, const QString& message) { lines.push_back({level, message}); };
  platform::fireAndForget([]() -> QCoro::Task<> {
    throw StateError(QStringLiteral("nope"));
    co_return;
  }(), log, QStringLiteral("Heartbeat failed"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "error");
  EXPECT_EQ(lines[0].second, "Heartbeat failed: nope");
}

}  // namespace

namespace {

TEST(QtTimersTest, AWaitLongerThanQTimerCarriesStaysPending) {
  platform::QtTimers timers;
  bool fired = false;
  // 2^32 + 1 ms would wrap to 1 ms if handed to QTimer unchecked.
  auto handle = timers.singleShot(std::chrono::milliseconds((1LL << 32) + 1), [&] { fired = true; });
  testing_support::spinUntil([] { return false; }, 30ms);
  EXPECT_FALSE(fired);
  EXPECT_TRUE(handle.isActive());
  handle.cancel();
}

}  // namespace
