// The single-instance lock between real processes: a second copy is refused while the first
// runs, and a lock left by a copy that died, or one that names no running copy, is taken over.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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
  EXPECT_EQ(second.refusal(), app::SingleInstanceLock::kAlreadyRunning);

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

mode_t modeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What a crash or a damaged disk can leave in the lock file: none of it names a running copy.
TEST(SingleInstanceLockFileTest, ALockThatNamesNoRunningCopyIsTakenOver) {
  struct Case {
    const char* name;
    QByteArray content;
    mode_t mode;
  };
  const Case kCases[] = {
      {"empty", "", 0644},
      {"garbage", "\x01\xfe not a lock at all\n", 0644},
      {"no process number", "MarluneVPN\nhost\n", 0644},
      {"process number zero", "0\nMarluneVPN\n\n", 0644},
      {"unreadable", "", 0000},
  };
  // Old or new alike: age says nothing about a lock.
  for (const int ageDays : {0, 400}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ageDays) + " days old");
      QTemporaryDir dir;
      const QString path = dir.path() + QStringLiteral("/marlunevpn.lock");
      {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-ageDays),
                         QFileDevice::FileModificationTime);
      }
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
      app::SingleInstanceLock lock(dir.path());
      EXPECT_TRUE(lock.tryAcquire()) << lock.refusal().toStdString();
      EXPECT_TRUE(lock.isHeld());
      EXPECT_EQ(modeOf(path), 0600u);
    }
  }
}

// A lock written on another host (a renamed machine, a restored home folder) names no copy that
// can run here, however alive its process number looks; a link in the lock's place is removed
// without touching what it points at; a folder there is named with the reason.
TEST(SingleInstanceLockFileTest, AnotherHostsLockALinkAndAFolderAreNotARunningCopy) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/marlunevpn.lock");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This very process: alive, but on a host of another name.
    file.write(QByteArray::number(QCoreApplication::applicationPid()) +
               "\nMarluneVPN\nanother-host.example\n");
  }
  {
    app::SingleInstanceLock lock(dir.path());
    EXPECT_TRUE(lock.tryAcquire()) << lock.refusal().toStdString();
  }

  QTemporaryDir elsewhere;
  const QString decoy = elsewhere.path() + QStringLiteral("/decoy");
  {
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not ours\n");
  }
  ASSERT_EQ(::chmod(QFile::encodeName(decoy).constData(), 0644), 0);
  QFile::remove(path);
  ASSERT_TRUE(QFile::link(decoy, path));
  {
    app::SingleInstanceLock lock(dir.path());
    EXPECT_TRUE(lock.tryAcquire()) << lock.refusal().toStdString();
    EXPECT_FALSE(QFileInfo(path).isSymLink());
  }
  QFile kept(decoy);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not ours\n");
  EXPECT_EQ(modeOf(decoy), 0644u);

  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(path));
  app::SingleInstanceLock lock(dir.path());
  EXPECT_FALSE(lock.tryAcquire());
  EXPECT_EQ(lock.refusal(), QStringLiteral("MarluneVPN could not create its lock file %1: %2.")
                                .arg(path, QString::fromLocal8Bit(std::strerror(EISDIR))));
  EXPECT_TRUE(QFileInfo(path).isDir());
}

// Another host's copy still running through a shared home folder holds the file's native lock
// (network file systems pass it on): that lock is not taken over, and the start is refused.
TEST(SingleInstanceLockFileTest, AnotherHostsLockStillHeldByItsCopyIsNotTakenOver) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/marlunevpn.lock");
  const int held =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const QByteArray info = "4242\nMarluneVPN\nanother-host.example\n";
  ASSERT_EQ(::write(held, info.constData(), info.size()), info.size());

  app::SingleInstanceLock lock(dir.path());
  EXPECT_FALSE(lock.tryAcquire());
  EXPECT_EQ(lock.refusal(), app::SingleInstanceLock::kAlreadyRunning);
  EXPECT_TRUE(QFileInfo::exists(path));
  ::close(held);
  EXPECT_TRUE(lock.tryAcquire()) << lock.refusal().toStdString();
}

// The folder's write check runs when a lock that names no copy is held by another process. It
// opens nothing at a name known beforehand: a link, a folder or a FIFO at the name an earlier
// check used (the process number) changes nothing, and the start is refused as "already
// running", not as a folder that cannot be written.
TEST(SingleInstanceLockFileTest, TheWriteCheckOpensNothingAtAKnownName) {
  QTemporaryDir dir;
  QTemporaryDir elsewhere;
  const QString decoy = elsewhere.path() + QStringLiteral("/decoy");
  const QString nowhere = elsewhere.path() + QStringLiteral("/nowhere");
  {
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not ours\n");
  }
  const QString known = dir.path() + QStringLiteral("/.marlunevpn-write-check-%1").arg(::getpid());
  const QByteArray name = QFile::encodeName(known);
  const int held =
      ::open(QFile::encodeName(dir.path() + QStringLiteral("/marlunevpn.lock")).constData(),
             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::write(held, "garbage", 7), 7);
  struct Case {
    const char* name;
    std::function<bool()> place;
  };
  const Case kCases[] = {
      {"link to a file",
       [&] { return ::symlink(QFile::encodeName(decoy).constData(), name.constData()) == 0; }},
      {"link to nothing",
       [&] { return ::symlink(QFile::encodeName(nowhere).constData(), name.constData()) == 0; }},
      {"folder", [&] { return ::mkdir(name.constData(), 0700) == 0; }},
      {"FIFO", [&] { return ::mkfifo(name.constData(), 0600) == 0; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(name.constData());
    ::rmdir(name.constData());
    ASSERT_TRUE(c.place());
    app::SingleInstanceLock lock(dir.path());
    EXPECT_FALSE(lock.tryAcquire());
    EXPECT_EQ(lock.refusal(), app::SingleInstanceLock::kAlreadyRunning);
  }
  ::close(held);
  QFile kept(decoy);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not ours\n");
  EXPECT_FALSE(QFileInfo::exists(nowhere));
  EXPECT_FALSE(QFileInfo(nowhere).isSymLink());
}

TEST(SingleInstanceLockFileTest, TheLockFileIsOwnerOnlyWhateverTheUmask) {
  QTemporaryDir dir;
  const mode_t previous = ::umask(0);
  app::SingleInstanceLock lock(dir.path());
  const bool held = lock.tryAcquire();
  ::umask(previous);
  ASSERT_TRUE(held);
  EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/marlunevpn.lock")), 0600u);
}

// Sets or clears a folder's immutable flag: the one way to make a folder unwritable for root.
bool setImmutable(const QString& folder, bool on) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A folder that cannot be written is not another copy: the user is told which folder and why.
TEST(SingleInstanceLockFileTest, AFolderThatCannotBeWrittenIsNamedWithTheReason) {
  QTemporaryDir dir;
  // A file where the folder should be.
  const QString notAFolder = dir.path() + QStringLiteral("/support");
  {
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  app::SingleInstanceLock lock(notAFolder);
  EXPECT_FALSE(lock.tryAcquire());
  EXPECT_EQ(
      lock.refusal(),
      QStringLiteral("MarluneVPN cannot write to its folder %1: Not a directory.").arg(notAFolder));

  // A read-only folder, with and without a garbage lock left in it.
  for (const bool leftLock : {false, true}) {
    SCOPED_TRACE(leftLock ? "garbage lock in it" : "empty folder");
    const QString folder =
        dir.path() + (leftLock ? QStringLiteral("/with-lock") : QStringLiteral("/read-only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    if (leftLock) {
      QFile file(folder + QStringLiteral("/marlunevpn.lock"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("garbage");
    }
    if (!setImmutable(folder, true))
      GTEST_SKIP() << "this file system cannot make a folder read-only";
    app::SingleInstanceLock readOnly(folder);
    const bool held = readOnly.tryAcquire();
    setImmutable(folder, false);
    EXPECT_FALSE(held);
    EXPECT_EQ(readOnly.refusal(), QStringLiteral("MarluneVPN cannot write to its folder %1: %2.")
                                      .arg(folder, QString::fromLocal8Bit(std::strerror(EPERM))));
  }
}

TEST(SingleInstanceMessageTest, SaysTheAppIsAlreadyRunning) {
  EXPECT_EQ(app::SingleInstanceLock::kAlreadyRunning, "MarluneVPN is already running.");
  testing::internal::CaptureStderr();
  EXPECT_NE(app::refuseSecondStart(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MarluneVPN is already running.\n");
}

}  // namespace
