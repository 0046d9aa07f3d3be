// The single-instance lock between real processes: a second copy is refused while the first
// runs, and a lock left by a copy that died is taken over.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>
#include <string>

#include "support/run_sync.h"

namespace {

using namespace std::chrono_literals;

const char kFolderVariable[] = "MARLUNE_SINGLE_INSTANCE_FOLDER";

// The first copy, in a process of its own: takes the lock, says so, and holds it until its
// input closes (or it is killed).
TEST(SingleInstanceHolder, HoldsTheLockUntilTold) {
  const QString folder = qEnvironmentVariable(kFolderVariable);
  if (folder.isEmpty()) GTEST_SKIP() << "started only by the single-instance tests";
  app::SingleInstanceLock lock(folder);
  ASSERT_TRUE(lock.tryAcquire());
  std::cout << "held" << std::endl;
  std::string line;
  std::getline(std::cin, line);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Starts the holder and waits until it has the lock.
  void startHolder() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFolderVariable), dir_.path());
    holder_.setProcessEnvironment(env);
    holder_.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SingleInstanceHolder.*")});
    ASSERT_TRUE(holder_.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
          said += holder_.readAllStandardOutput();
          return said.contains("held") || holder_.state() != QProcess::Running;
        },
        30s));
    ASSERT_TRUE(said.contains("held")) << said.toStdString();
  }
  void TearDown() override {
    if (holder_.state() == QProcess::Running) {
      holder_.kill();
      holder_.waitForFinished(10000);
    }
  }

  QTemporaryDir dir_;
  QProcess holder_;
};

TEST_F(SingleInstanceTest, ASecondCopyIsRefusedWhileTheFirstRuns) {
  startHolder();
  app::SingleInstanceLock second(dir_.path());
  EXPECT_FALSE(second.tryAcquire());
  EXPECT_FALSE(second.isHeld());

  // The first copy ends: the next start goes ahead.
  holder_.closeWriteChannel();
  ASSERT_TRUE(holder_.waitForFinished(10000));
  EXPECT_EQ(holder_.exitCode(), 0);
  EXPECT_TRUE(second.tryAcquire());
  EXPECT_TRUE(second.isHeld());
}

TEST_F(SingleInstanceTest, ALockLeftByACopyThatDiedIsTakenOver) {
  startHolder();
  holder_.kill();
  ASSERT_TRUE(holder_.waitForFinished(10000));
  app::SingleInstanceLock next(dir_.path());
  EXPECT_TRUE(next.tryAcquire());
}

TEST(SingleInstanceMessageTest, SaysTheAppIsAlreadyRunning) {
  EXPECT_EQ(app::SingleInstanceLock::kAlreadyRunning, "MarluneVPN is already running.");
  testing::internal::CaptureStderr();
  EXPECT_NE(app::refuseSecondStart(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MarluneVPN is already running.\n");
}

}  // namespace
