// The Qt worker: the function runs off the main thread, its result or its error comes back to the
// awaiting coroutine on the main thread, and jobs run one after the other.
#include "platform/worker.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "support/run_sync.h"

using testing_support::runSync;

// Named rather than file-local: the coroutine frame that carries it is instantiated from a header.
namespace worker_test {
struct Where {
  QThread* ran = nullptr;
  QThread* resumed = nullptr;
  int value = 0;
};
}  // namespace worker_test

namespace {

using worker_test::Where;

QCoro::Task<Where> runAndNote(platform::Worker& worker, int input) {
  Where where;
  where.value = co_await worker.run([input, &where] {
    where.ran = QThread::currentThread();
    return input * 2;
  });
  where.resumed = QThread::currentThread();
  co_return where;
}

TEST(QtWorkerTest, RunsOffTheMainThreadAndResumesOnIt) {
  platform::QtWorker worker;
  const Where where = runSync(runAndNote(worker, 21));
  EXPECT_EQ(where.value, 42);
  EXPECT_NE(where.ran, nullptr);
  EXPECT_NE(where.ran, QThread::currentThread());
  EXPECT_EQ(where.resumed, QThread::currentThread());
}

TEST(QtWorkerTest, WhatTheFunctionRaisesIsRaisedToTheAwaiter) {
  platform::QtWorker worker;
  EXPECT_THROW(runSync(worker.run([]() -> int { throw FormatError(QStringLiteral("bad")); })),
               FormatError);
  // A function without a result too, and the worker still serves afterwards.
  EXPECT_THROW(runSync(worker.run([] { throw std::runtime_error("bad"); })), std::runtime_error);
  EXPECT_EQ(runSync(worker.run([] { return 5; })), 5);
}

TEST(QtWorkerTest, JobsRunOneAtATime) {
  // The mapping it runs is not written for two threads at once.
  platform::QtWorker worker;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  const auto job = [&] {
    most = std::max(most.load(), ++running);
    QThread::msleep(5);
    --running;
  };
  std::vector<QCoro::Task<>> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(worker.run(job));
  for (auto& task : jobs) runSync(std::move(task));
  EXPECT_EQ(most.load(), 1);
}

TEST(QtWorkerTest, JobsRunInTheOrderTheyWereGiven) {
  // The preferences store's writes of one document reach the disk in this order.
  platform::QtWorker worker;
  std::vector<int> order;
  std::vector<QCoro::Task<>> jobs;
  for (int i = 0; i < 16; ++i) {
    jobs.push_back(worker.run([&order, i] {
      if (i == 0) QThread::msleep(5);  // the rest queue up behind it
      order.push_back(i);
    }));
  }
  for (auto& task : jobs) runSync(std::move(task));
  std::vector<int> given(16);
  for (int i = 0; i < 16; ++i) given[i] = i;
  EXPECT_EQ(order, given);
}

// Notes the thread it is destroyed on; a moved-from one notes nothing.
struct NotesItsEnd {
  explicit NotesItsEnd(std::atomic<QThread*>* where) : where(where) {}
  NotesItsEnd(const NotesItsEnd&) = default;
  NotesItsEnd(NotesItsEnd&& other) noexcept : where(std::exchange(other.where, nullptr)) {}
  ~NotesItsEnd() {
    if (where) *where = QThread::currentThread();
  }
  std::atomic<QThread*>* where;
};

TEST(QtWorkerTest, AValueReleasedOnTheWorkerEndsThere) {
  platform::QtWorker worker;
  std::atomic<QThread*> ended{nullptr};
  runSync(worker.release(NotesItsEnd(&ended)));
  EXPECT_NE(ended.load(), nullptr);
  EXPECT_NE(ended.load(), QThread::currentThread());
}

}  // namespace
