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

// Sleeps on the given timers, then records the value in order when a vector is given, and returns
// it.
QCoro::Task<int> sleepThen(platform::Timers& timers, std::chrono::milliseconds d, int value,
                           std::vector<int>* order) {
  co_await timers.sleep(d);
  if (order) order->push_back(value);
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

  // At 2999 ms both 1 s timers have fired in the order they were set, and the periodic has ticked
  // once at 1500 ms, while the 3 s timer is one millisecond short.
  time.advance(2999ms);
  EXPECT_THAT(fired, ElementsAre(std::pair{1, 1000L}, std::pair{11, 1000L}));
  // The last millisecond reaches 3000 ms, where the 3 s shot and the periodic's second tick both
  // fall.
  time.advance(1ms);
  EXPECT_EQ(fired.back(), (std::pair{3, 3000L}));
  EXPECT_EQ(ticks, 2);
  periodic.cancel();
  // With the periodic cancelled, ten more seconds add no tick, and the cancelled 2 s timer never
  // fired at all.
  time.advance(10s);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(time.pendingTimers(), 0);
  // The clock stands 13 s past its start: 2999 ms + 1 ms + 10 s.
  EXPECT_EQ(time.now(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 13), QTimeZone::utc()));
}

// At 1000 ms "first" and "second" are due together and run in the order they were set; the
// zero-delay timers set by "first" are also due at 1000 ms but queue after "second", and the zero
// set by that zero still runs at 1000 ms within the same advance.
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
  // "beyond" was set at 1 s for 5 s, so it is due at 6 s; from an elapsed 2 s that leaves 4 s
  // until the next timer.
  EXPECT_EQ(time.elapsed(), 2s);
  EXPECT_EQ(time.nextDue(), 4s);

  // flush() runs what is due now, including what those callbacks set at delay zero.
  fired.clear();
  // The chain of two zero-delay timers runs without moving time, so "flushed" is recorded at the
  // current 2000 ms.
  time.singleShot(0ms, [&] { time.singleShot(0ms, [&] { record("flushed"); }); });
  time.flush();
  EXPECT_THAT(fired, ElementsAre(std::pair<std::string, long>{"flushed", 2000}));
}

TEST(VirtualTimeTest, APeriodicTimerCancelledFromItsOwnCallbackStops) {
  VirtualTime time;
  int ticks = 0;
  platform::TimerHandle handle;
  handle = time.periodic(1s, [&] {
    // Cancelling from inside its own callback stops the periodic; otherwise ten seconds would give
    // ten ticks.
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
  // Started late-first, yet the sleepers resume in due order: the 2 s one at 4 s, the 5 s one at 5
  // s.
  auto late = sleepThen(time, 5s, 5, &order);
  auto early = sleepThen(time, 2s, 2, &order);
  time.advance(4s);
  EXPECT_THAT(order, ElementsAre(2));
  time.advance(1s);
  EXPECT_THAT(order, ElementsAre(2, 5));
  // The late sleeper has already finished, so running it just hands back its value.
  EXPECT_EQ(runSync(std::move(late)), 5);
}

// Suspends until the Completer is completed or failed; the copy taken here still sees what the
// test later does through `source`.
QCoro::Task<int> waitFor(Completer<int> c) { co_return co_await c; }

TEST(SharedTaskTest, EveryJoinerGetsTheResult) {
  Completer<int> source;
  // The wrapped task runs once, and every join, made before or after it ends, reads its single
  // outcome.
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
  // A failure reaches each joiner with the original message.
  source.fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
  EXPECT_EQ(runSyncErrorText(std::move(first)), "gone");
  EXPECT_EQ(runSyncErrorText(std::move(second)), "gone");
}

TEST(WithTimeoutTest, RaisesAtTheLimitAndLetsTheLoserRun) {
  VirtualTime time;
  std::vector<int> order;
  auto guarded = platform::withTimeout(time, sleepThen(time, 10s, 1, &order), 3s,
                                       QStringLiteral("the engine"));
  // At the 3 s limit the guarded task fails, while the wrapped 10 s sleep is left to go on.
  time.advance(3s);
  try {
    runSync(std::move(guarded));
    FAIL() << "expected a time-out";
  } catch (const TimeoutError& e) {
    // The message has the form "TimeoutError after <limit>: <description>".
    EXPECT_STREQ(e.what(), "TimeoutError after 3s: the engine");
  }
  // Three seconds plus seven reach the inner 10 s sleep, which finishes and records its value even
  // though its result was abandoned.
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
  // No timer is left pending, so the time-out's timer was cancelled once the result arrived first.
  EXPECT_EQ(time.pendingTimers(), 0);
}

TEST(FireAndForgetTest, FailureGoesToTheLogSink) {
  std::vector<std::pair<QString, QString>> lines;
  LogSink log = [&](const QString& level, const QString& message) {
    lines.push_back({level, message});
  };
  // The task fails before its first suspension, so the line is logged before this call returns, at
  // level "error" as "<context>: <message>".
  platform::fireAndForget(
      []() -> QCoro::Task<> {
        throw StateError(QStringLiteral("nope"));
        // The co_return makes the lambda a coroutine, so the throw lands inside the task rather
        // than escaping from the call.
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
  // The user information "u:pw@" and the query "?token=t" are gone; scheme, host, path and the
  // rest of the message stay.
  EXPECT_EQ(lines[1].second, "Heartbeat failed: Error transferring https://h.test/p - refused");
}

}  // namespace

namespace {

// Runs on real Qt timers, so each wait spins the event loop under a two-second bound instead of
// advancing virtual time.
TEST(QtTimersTest, SingleShotsPeriodicsCancelsAndSleeps) {
  platform::QtTimers timers;
  int shots = 0, cancelledShots = 0, ticks = 0;
  auto shot = timers.singleShot(5ms, [&] { ++shots; });
  auto cancelled = timers.singleShot(5ms, [&] { ++cancelledShots; });
  cancelled.cancel();
  platform::TimerHandle periodic;
  periodic = timers.periodic(5ms, [&] {
    // The periodic cancels itself on its third tick, which is why exactly three ticks are
    // expected.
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

// A timer whose callback throws: the failure is an "error" line and time goes on, the
// throwing periodic timer included.
template <class Timers>
void expectThrowingCallbacksAreLogged(Timers& timers, const std::function<void()>& runUntilDone,
                                      int& ticks, int& laterShots) {
  auto periodic = timers.periodic(10ms, [&] {
    // The first two ticks throw and later ones return normally, showing that a throwing periodic
    // keeps its schedule.
    if (++ticks <= 2) throw StateError(QStringLiteral("tick failed"));
  });
  // An exception that is not a std::exception is logged as "unknown error".
  timers.singleShot(5ms, [] { throw 42; });
  timers.singleShot(35ms, [&] { ++laterShots; });
  runUntilDone();
  periodic.cancel();
}

// Collects what the sink receives; the sink captures `this`, so this object must outlive every
// timer that logs through it.
struct LoggedLines {
  std::vector<std::pair<QString, QString>> lines;
  LogSink sink() {
    return [this](const QString& level, const QString& message) {
      lines.push_back({level, message});
    };
  }
};

TEST(TimerFailureTest, AThrowingVirtualTimerCallbackIsLoggedAndTimeGoesOn) {
  VirtualTime time;
  LoggedLines log;
  time.setLogSink(log.sink());
  int ticks = 0, laterShots = 0;
  expectThrowingCallbacksAreLogged(
      time, [&] { time.advance(40ms); }, ticks, laterShots);
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(laterShots, 1);
  EXPECT_THAT(
      log.lines,
      ElementsAre(std::pair{QString("error"), QString("Timer callback failed: unknown error")},
                  std::pair{QString("error"), QString("Timer callback failed: tick failed")},
                  std::pair{QString("error"), QString("Timer callback failed: tick failed")}));
}

TEST(TimerFailureTest, AThrowingQtTimerCallbackIsLoggedAndTheLoopGoesOn) {
  LoggedLines log;
  platform::QtTimers timers(log.sink());
  int ticks = 0, laterShots = 0;
  expectThrowingCallbacksAreLogged(
      timers,
      [&] {
        // Real ticks may pass the third before the cancel, so at least three are awaited, and the
        // lines are counted rather than checked in order.
        ASSERT_TRUE(testing_support::spinUntil([&] { return laterShots == 1 && ticks >= 3; }, 2s));
      },
      ticks, laterShots);
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                       std::pair{QString("error"), QString("Timer callback failed: tick failed")}),
            2);
  EXPECT_EQ(
      std::count(log.lines.begin(), log.lines.end(),
                 std::pair{QString("error"), QString("Timer callback failed: unknown error")}),
      1);
}

TEST(QtTimersTest, AWaitLongerThanQTimerCarriesStaysPending) {
  platform::QtTimers timers;
  bool fired = false;
  // 2^32 + 1 ms would wrap to 1 ms if handed to QTimer unchecked.
  auto handle =
      timers.singleShot(std::chrono::milliseconds((1LL << 32) + 1), [&] { fired = true; });
  // The condition never holds, so this always spins the full 30 ms; its result is ignored.
  testing_support::spinUntil([] { return false; }, 30ms);
  EXPECT_FALSE(fired);
  EXPECT_TRUE(handle.isActive());
  // Cancelling keeps the far-off timer from outliving the test's captured flag.
  handle.cancel();
}

}  // namespace

namespace {

using platform::LifetimeToken;
using platform::OperationScope;
using platform::StaleOperation;

// The scope checks the owner and generation when the wrapped sleep resumes.
QCoro::Task<int> scopedSleep(OperationScope scope, platform::Timers& timers, int value) {
  co_return co_await scope(sleepThen(timers, 1s, value, nullptr));
}

// Fails after a one-second sleep; it never returns an int.
QCoro::Task<int> failAfter(platform::Timers& timers) {
  co_await timers.sleep(1s);
  throw StateError(QStringLiteral("engine said no"));
}

QCoro::Task<int> scopedFailure(OperationScope scope, platform::Timers& timers) {
  co_return co_await scope(failAfter(timers));
}

// Staleness, from a destroyed owner or a raised generation, takes precedence over both the value
// and the task's own error.
TEST(OperationScopeTest, ResumesOnlyIntoALivingOwnerOfTheSameGeneration) {
  struct Case {
    const char* name;
    bool destroyOwner;
    bool raiseGeneration;
    bool failing;
    bool expectStale;
  };
  const Case cases[] = {
      {"current generation gives the value", false, false, false, false},
      {"current generation passes the task's error", false, false, true, false},
      {"destroyed owner", true, false, false, true},
      {"stale generation", false, true, false, true},
      {"stale generation hides the task's error", false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    auto owner = std::make_unique<LifetimeToken>();
    std::uint64_t generation = 3;
    // The generation is read through a reference, so raising it after the task starts makes the
    // scope stale.
    OperationScope scope(*owner, [&generation] { return generation; });
    EXPECT_TRUE(scope.isCurrent());
    auto task = c.failing ? scopedFailure(scope, time) : scopedSleep(scope, time, 9);
    // The owner goes while the task still sleeps, so only the resumption sees it gone.
    if (c.destroyOwner) owner.reset();
    if (c.raiseGeneration) ++generation;
    time.advance(1s);
    const auto error = runSyncError(std::move(task));
    if (c.expectStale) {
      ASSERT_TRUE(error);
      EXPECT_THROW(std::rethrow_exception(error), StaleOperation);
    } else if (c.failing) {
      ASSERT_TRUE(error);
      EXPECT_THROW(std::rethrow_exception(error), StateError);
    } else {
      EXPECT_FALSE(error);
    }
  }
}

// A scope given no generation function goes stale only when its owner is reset.
TEST(OperationScopeTest, AScopeWithoutGenerationFollowsTheOwnerOnly) {
  LifetimeToken owner;
  OperationScope scope(owner);
  EXPECT_NO_THROW(scope.check());
  owner.reset();
  EXPECT_FALSE(scope.isCurrent());
  EXPECT_THROW(scope.check(), StaleOperation);
  // A scope opened after the owner ended starts out stale.
  EXPECT_FALSE(OperationScope(owner).isCurrent());
}

// A StaleOperation coming out of a fire-and-forget task never reaches the error handler, so the
// count stays at zero.
TEST(OperationScopeTest, FireAndForgetDropsAStaleOperationSilently) {
  VirtualTime time;
  auto owner = std::make_unique<LifetimeToken>();
  int errors = 0;
  platform::fireAndForget(
      [](OperationScope scope, platform::Timers& timers) -> QCoro::Task<> {
        co_await scope(timers.sleep(1s));
      }(OperationScope(*owner), time),
      [&errors](std::exception_ptr) { ++errors; });
  owner.reset();
  time.advance(1s);
  EXPECT_EQ(errors, 0);
}

// Records whether a sleep ended on time or with a StaleOperation when its OwnedSleeps went away.
QCoro::Task<> sleepOn(platform::OwnedSleeps& sleeps, std::chrono::milliseconds d,
                      std::vector<std::string>* ends) {
  try {
    co_await sleeps.sleep(d);
    ends->push_back("woke after " + std::to_string(d.count()) + "ms");
  } catch (const platform::StaleOperation&) {
    ends->push_back("ended at " + std::to_string(d.count()) + "ms");
  }
}

TEST(OwnedSleepsTest, SleepsWakeOnTimeOrEndWithTheirOwner) {
  VirtualTime time;
  std::vector<std::string> ends;
  auto sleeps = std::make_unique<platform::OwnedSleeps>(time);
  auto first = sleepOn(*sleeps, 1s, &ends);
  auto second = sleepOn(*sleeps, 5s, &ends);
  auto third = sleepOn(*sleeps, 9s, &ends);
  time.advance(1s);
  EXPECT_THAT(ends, ElementsAre("woke after 1000ms"));
  // The 5 s and 9 s sleeps still hold one timer each.
  EXPECT_EQ(time.pendingTimers(), 2);

  sleeps.reset();  // the rest end now, and their timers with them
  EXPECT_THAT(ends, ElementsAre("woke after 1000ms", "ended at 5000ms", "ended at 9000ms"));
  EXPECT_EQ(time.pendingTimers(), 0);
}

TEST(TryAwaitTest, GivesTheValueOrTheErrorAndLetsStaleOperationsUnwind) {
  VirtualTime time;
  auto ok = platform::tryAwait(sleepThen(time, 1s, 5, nullptr));
  auto failed = platform::tryAwait(failAfter(time));
  auto voidOk = platform::tryAwait(time.sleep(1s));
  LifetimeToken owner;
  OperationScope scope(owner);
  // The scope's owner is reset before time moves, so this sleep resumes stale; tryAwait passes
  // that StaleOperation on rather than capturing it.
  auto stale = platform::tryAwait(scope(time.sleep(1s)));
  owner.reset();
  time.advance(1s);

  auto okResult = runSync(std::move(ok));
  ASSERT_TRUE(okResult.ok());
  EXPECT_EQ(okResult.value(), 5);
  // A successful result has empty error text.
  EXPECT_EQ(okResult.errorText(), "");

  auto failedResult = runSync(std::move(failed));
  ASSERT_FALSE(failedResult.ok());
  EXPECT_EQ(failedResult.errorText(), "engine said no");
  ASSERT_NE(failedResult.errorAs<StateError>(), nullptr);
  EXPECT_EQ(failedResult.errorAs<TimeoutError>(), nullptr);
  // Asking a failed result for its value rethrows the stored error.
  EXPECT_THROW(failedResult.value(), StateError);

  EXPECT_TRUE(runSync(std::move(voidOk)).ok());
  const auto staleError = runSyncError(std::move(stale));
  ASSERT_TRUE(staleError);
  EXPECT_THROW(std::rethrow_exception(staleError), StaleOperation);
}

}  // namespace
