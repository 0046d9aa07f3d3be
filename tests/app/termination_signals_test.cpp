// SIGTERM (log-out, shutdown) ends the app through the quit of closing its window: every change
// made before it reaches the disk, and the single-instance lock is released.
#include "app/termination_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <iostream>

#include "app/single_instance.h"
#include "platform/async.h"
#include "platform/preferences_store.h"
#include "support/run_sync.h"

namespace {

using namespace std::chrono_literals;

const char kTerminationFolderVariable[] = "MARLUNE_TERMINATION_FOLDER";
constexpr int kAnnounced = 20;

QString preferencesIn(const QString& folder) {
  return folder + QStringLiteral("/preferences.json");
}

// The app, in a process of its own: holds the lock, shows its window, and makes one settings
// change after another until it is told to quit; says how many it made once the loop has ended.
TEST(TerminationSignalsChild, ChangesSettingsUntilTerminated) {
  const QString folder = qEnvironmentVariable(kTerminationFolderVariable);
  if (folder.isEmpty()) GTEST_SKIP() << "started only by the termination test";
  app::SingleInstanceLock lock(folder);
  ASSERT_TRUE(lock.tryAcquire());
  platform::JsonFilePreferencesStore store(preferencesIn(folder), {});
  QMainWindow window;
  window.show();
  app::TerminationSignals terminations(app::TerminationSignals::closing(window));
  int made = 0;
  QTimer changes;
  QObject::connect(&changes, &QTimer::timeout, [&] {
    ++made;
    platform::fireAndForget(store.setInt(QStringLiteral("change.%1").arg(made), made));
    if (made == kAnnounced) std::cout << "changed" << std::endl;
  });
  changes.start(1);
  QCoreApplication::exec();
  terminations.disarm();
  std::cout << "made " << made << std::endl;
}

TEST(TerminationSignalsTest, SigtermQuitsLikeClosingTheWindowAndKeepsEveryChange) {
  QTemporaryDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kTerminationFolderVariable), dir.path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=TerminationSignalsChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  QByteArray said;
  ASSERT_TRUE(testing_support::spinUntil(
      [&] {
        said += child.readAllStandardOutput();
        return said.contains("changed") || child.state() != QProcess::Running;
      },
      30s));
  ASSERT_TRUE(said.contains("changed")) << said.toStdString();
  ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
  ASSERT_TRUE(child.waitForFinished(30000));
  said += child.readAllStandardOutput();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << said.toStdString();

  // A restart finds every change the app made, and the lock free.
  const qsizetype at = said.indexOf("made ");
  ASSERT_GE(at, 0) << said.toStdString();
  const int made = said.mid(at + 5).trimmed().split('\n').front().toInt();
  EXPECT_GE(made, kAnnounced);
  platform::JsonFilePreferencesStore reopened(preferencesIn(dir.path()), {});
  for (int n = 1; n <= made; ++n) {
    EXPECT_EQ(reopened.getInt(QStringLiteral("change.%1").arg(n)), n) << n;
  }
  EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/marlunevpn.lock")));
  app::SingleInstanceLock next(dir.path());
  EXPECT_TRUE(next.tryAcquire()) << next.refusal().toStdString();
}

}  // namespace
