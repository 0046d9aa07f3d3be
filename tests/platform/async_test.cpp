// Virtual time, the completer, shared tasks and time-outs.
#include "platform/async.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(VirtualTimeTest, TimersSetByAFiringCallbackFireInTheSameAdvance) {
  VirtualTime time;
  std::vector<std::pair<std::string, long>> fired;
  const auto record = [&](std::string name) { fired.push_back({name, time.elapsed().count()}); };
  time.singleShot(1s, [&] {
    record("first");
    time.singleShot(0ms, [&] {
      record("zero from first");
      time.singleShot(0ms, [&] { record("zero from zero"); });
    });
    time.singleShot(500ms, [&] { record("half from first"); });
    time.singleShot(5s, [&] { record("beyond"); });
  });
  time.singleShot(1s, [&] { record("second"); });  // due with the first, set before the zeros
  time.advance(2s);
  EXPECT_THAT(fired, ElementsAre(std::pair<std::string, long>{"first", 1000},
                                 std::pair<std::string, long>{"second", 1000},
                                 std::pair<std::string, long>{"zero from first", 1000},
                                 std::pair<std::string, long>{"zero from zero", 1000},
                                 std::pair<std::string, long>{"half from first", 1500}));
  EXPECT_EQ(time.elapsed(), 2s);
  EXPECT_EQ(time.nextDue(), 4s);

  // flush() runs what is due now, including what those callbacks set at delay zero.
  fired.clear();
  time.singleShot(0ms, [&] { time.singleShot(0ms, [&] { record("flushed"); }); });
  time.flush();
  EXPECT_THAT(fired, ElementsAre(std::pair<std::string, long>{"flushed", 2000}));
}

TEST(VirtualTimeTest, APeriodicTimerCancelledFromItsOwnCallbackStops) {
  VirtualTime time;
  int ticks = 0;
  platform::TimerHandle handle;
  handle = time.periodic(1s, [&] {
    if (++ticks == 2) handle.cancel();
  });
  time.advance(10s);
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(handle.isActive());
  EXPECT_EQ(time.pendingTimers(), 0);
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
  auto guarded =
      platform::withTimeout(time, sleepThen(time, 1s, 4, &order), 3s, QStringLiteral("x"));
  time.advance(1s);
  EXPECT_EQ(runSync(std::move(guarded)), 4);
  EXPECT_EQ(time.pendingTimers(), 0);
}

TEST(FireAndForgetTest, FailureGoesToTheLogSink) {
  std::vector<std::pair<QString, QString>> lines;
  LogSink log = [&](const QString& level, const QString& message) {
    lines.push_back({level, message});
  };
  platform::fireAndForget(
      []() -> QCoro::Task<> {
        throw StateError(QStringLiteral("nope"));
        co_return;
      }(),
      log, QStringLiteral("Heartbeat failed"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "error");
  EXPECT_EQ(lines[0].second, "Heartbeat failed: nope");

  // A URL quoted by the failure is logged without its query and user information.
  platform::fireAndForget(
      []() -> QCoro::Task<> {
        throw Error(QStringLiteral("Error transferring https://u:pw@h.test/p?token=t - refused"));
        co_return;
      }(),
      log, QStringLiteral("Heartbeat failed"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].second, "Heartbeat failed: Error transferring https://h.test/p - refused");
}

}  // namespace

namespace {

TEST(QtTimersTest, SingleShotsPeriodicsCancelsAndSleeps) {
  platform::QtTimers timers;
  int shots = 0, cancelledShots = 0, ticks = 0;
  auto shot = timers.singleShot(5ms, [&] { ++shots; });
  auto cancelled = timers.singleShot(5ms, [&] { ++cancelledShots; });
  cancelled.cancel();
  platform::TimerHandle periodic;
  periodic = timers.periodic(5ms, [&] {
    if (++ticks == 3) periodic.cancel();
  });
  EXPECT_TRUE(shot.isActive());
  ASSERT_TRUE(testing_support::spinUntil([&] { return shots == 1 && ticks == 3; }, 2s));
  runSync(timers.sleep(30ms));  // time for a stray extra firing to show
  EXPECT_EQ(shots, 1);
  EXPECT_FALSE(shot.isActive());
  EXPECT_EQ(cancelledShots, 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(periodic.isActive());
}

TEST(QtTimersTest, AWaitLongerThanQTimerCarriesStaysPending) {
  platform::QtTimers timers;
  bool fired = false;
  // 2^32 + 1 ms would wrap to 1 ms if handed to QTimer unchecked.
  auto handle =
      timers.singleShot(std::chrono::milliseconds((1LL << 32) + 1), [&] { fired = true; });
  testing_support::spinUntil([] { return false; }, 30ms);
  EXPECT_FALSE(fired);
  EXPECT_TRUE(handle.isActive());
  handle.cancel();
}

}  // namespace
