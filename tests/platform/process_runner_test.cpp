// The Qt process runner against real programs: exit code and output, arguments passed without a
// shell, the kill at the time limit, a program that cannot start; and the scripted fake.
#include "platform/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/clock.h"
#include "support/fake_platform.h"
#include "support/run_sync.h"

namespace {

using namespace std::chrono_literals;

using platform::ProcessResult;
using platform::QtProcessRunner;
using platform::QtTimers;
using ::testing::ElementsAre;

class ProcessRunnerTest : public ::testing::Test {
 protected:
  // Gives runSync five seconds beyond the runner's own limit, so a program that overruns is ended
  // by the runner's kill and reported as timed out, rather than the wait giving up first.
  ProcessResult run(const QString& program, const QStringList& arguments,
                    std::chrono::milliseconds limit = 5s) {
    return runSync(runner_.run(program, arguments, limit), limit + 5s);
  }

  QtTimers timers_;
  // Declared after timers_, so the timers it is built from already exist when it is constructed.
  QtProcessRunner runner_{timers_};
};

TEST_F(ProcessRunnerTest, ReportsExitCodeAndBothOutputs) {
  struct Case {
    const char* name;
    QString program;
    QStringList arguments;
    int exitCode;
    QByteArray out;
    QByteArray err;
  };
  const Case kCases[] = {
      {"exit code and both streams",
       QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("echo hi; echo oops >&2; exit 3")},
       3,
       "hi\n",
       "oops\n"},
      // Each argument reaches the program as it is: nothing expands, splits or chains commands.
      {"arguments verbatim",
       QStringLiteral("printf"),
       {QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("$HOME"),
        QStringLiteral("; echo injected"), QStringLiteral("*"), QStringLiteral("`id`")},
       0,
       "a b|$HOME|; echo injected|*|`id`|",
       ""},
      {"input is empty, not awaited", QStringLiteral("cat"), {}, 0, "", ""},
  };
  // In the cat row, cat gets no arguments and so reads standard input; it ends with empty output
  // only if the runner gives it no open input, otherwise it would run into the five-second limit.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run(c.program, c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.standardOutput, c.out);
    EXPECT_EQ(result.standardError, c.err);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.failedToStart);
  }
}

TEST_F(ProcessRunnerTest, KillsAProgramAtItsLimit) {
  QElapsedTimer clock;
  clock.start();
  // sleep asks for 5 s against a 200 ms limit: at least 150 ms shows it was not cut short, and
  // under 3000 ms shows the kill ended it well before its own 5 s.
  const ProcessResult result = run(QStringLiteral("sleep"), {QStringLiteral("5")}, 200ms);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.failedToStart);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_GE(clock.elapsed(), 150);
  EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(ProcessRunnerTest, AProgramThatCannotStartSaysSo) {
  // One missing program given by absolute path and one by bare name looked up on PATH; both must
  // report a failed start with exit code -1, never a timeout.
  for (const QString& program : {QStringLiteral("/nonexistent/marlune-no-such-program"),
                                 QStringLiteral("marlune-no-such-program-on-path")}) {
    SCOPED_TRACE(program.toStdString());
    const ProcessResult result = run(program, {QStringLiteral("x")});
    EXPECT_TRUE(result.failedToStart);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, -1);
  }
}

TEST(FakeProcessRunnerTest, AnswersFromItsScriptAndRecordsCalls) {
  FakeProcessRunner runner;
  ProcessResult first;
  first.exitCode = 0;
  first.standardOutput = "one";
  ProcessResult second;
  second.exitCode = 1;
  // The sequence answers in order, and once it is used up its last result repeats. A program with
  // no script fails to start, each call is recorded as the program and its arguments joined by
  // spaces, and the limit of each call is kept.
  runner.scriptSequence(QStringLiteral("tool"), {first, second});

  EXPECT_EQ(runSync(runner.run(QStringLiteral("tool"), {QStringLiteral("-a")}, 1s)).standardOutput,
            "one");
  EXPECT_EQ(runSync(runner.run(QStringLiteral("tool"), {}, 1s)).exitCode, 1);
  EXPECT_EQ(runSync(runner.run(QStringLiteral("tool"), {}, 1s)).exitCode, 1);  // the last repeats
  EXPECT_TRUE(runSync(runner.run(QStringLiteral("missing"), {}, 2s)).failedToStart);
  EXPECT_THAT(runner.commandLines(),
              ElementsAre(QStringLiteral("tool -a"), QStringLiteral("tool"), QStringLiteral("tool"),
                          QStringLiteral("missing")));
  EXPECT_EQ(runner.calls().back().limit, 2s);
}

}  // namespace
