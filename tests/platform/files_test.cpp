// One contract for both file seams: LocalFiles on a temporary folder and the in-memory FakeFiles
// behave alike, so tests on the fake say something about the real thing.
#include "platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "support/fake_platform.h"

namespace {

using platform::Files;
using platform::LocalFiles;

struct FilesKind {
  const char* name;
  std::function<std::unique_ptr<Files>(const QString& folder)> make;
};

void PrintTo(const FilesKind& kind, std::ostream* out) { *out << kind.name; }

const FilesKind kLocal{"LocalFiles",
                       [](const QString& folder) { return std::make_unique<LocalFiles>(folder); }};
const FilesKind kFake{"FakeFiles",
                      [](const QString& folder) { return std::make_unique<FakeFiles>(folder); }};

class FilesContractTest : public ::testing::TestWithParam<FilesKind> {
 protected:
  void SetUp() override {
    files_ = GetParam().make(dir_.path() + QStringLiteral("/support"));
    folder_ = files_->appSupportDirectory();
  }
  QString path(const char* name) const { return folder_ + u'/' + QString::fromLatin1(name); }

  QTemporaryDir dir_;
  std::unique_ptr<Files> files_;
  QString folder_;
};

TEST_P(FilesContractTest, AppendCreatesThenExtends) {
  EXPECT_FALSE(files_->exists(path("log.txt")));
  EXPECT_EQ(files_->size(path("log.txt")), -1);
  EXPECT_TRUE(files_->read(path("log.txt")).isEmpty());

  EXPECT_TRUE(files_->append(path("log.txt"), "one\n"));
  EXPECT_TRUE(files_->append(path("log.txt"), "two\n"));
  EXPECT_TRUE(files_->exists(path("log.txt")));
  EXPECT_EQ(files_->size(path("log.txt")), 8);
  EXPECT_EQ(files_->read(path("log.txt")), "one\ntwo\n");
}

TEST_P(FilesContractTest, RenameReplacesTheTarget) {
  ASSERT_TRUE(files_->append(path("log.txt"), "new"));
  ASSERT_TRUE(files_->append(path("log.1.txt"), "old"));
  EXPECT_TRUE(files_->rename(path("log.txt"), path("log.1.txt")));
  EXPECT_FALSE(files_->exists(path("log.txt")));
  EXPECT_EQ(files_->read(path("log.1.txt")), "new");
}

TEST_P(FilesContractTest, RenameOfAMissingFileFailsAndKeepsTheTarget) {
  ASSERT_TRUE(files_->append(path("log.1.txt"), "old"));
  EXPECT_FALSE(files_->rename(path("log.txt"), path("log.1.txt")));
  EXPECT_EQ(files_->read(path("log.1.txt")), "old");
}

TEST_P(FilesContractTest, RemoveSaysWhetherThereWasAFile) {
  ASSERT_TRUE(files_->append(path("log.txt"), "x"));
  EXPECT_TRUE(files_->remove(path("log.txt")));
  EXPECT_FALSE(files_->exists(path("log.txt")));
  EXPECT_FALSE(files_->remove(path("log.txt")));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, FilesContractTest, ::testing::Values(kLocal, kFake),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocalFilesTest, CreatesTheAppSupportFolderWhenMissing) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/a/b");
  LocalFiles files(folder);
  EXPECT_EQ(files.appSupportDirectory(), folder);
  EXPECT_TRUE(QDir(folder).exists());
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  return stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(LocalFilesTest, TheAppSupportFolderIsOwnerOnlyWhetherNewOrWiderBefore) {
  QTemporaryDir dir;
  const mode_t previous = umask(0);
  const QString fresh = dir.path() + QStringLiteral("/fresh/support");
  EXPECT_EQ(LocalFiles(fresh).appSupportDirectory(), fresh);
  umask(previous);
  EXPECT_EQ(modeOf(fresh), 0700u);

  const QString wide = dir.path() + QStringLiteral("/wide");
  ASSERT_TRUE(QDir().mkpath(wide));
  ASSERT_EQ(chmod(QFile::encodeName(wide).constData(), 0755), 0);
  LocalFiles(wide).appSupportDirectory();
  EXPECT_EQ(modeOf(wide), 0700u);
}

TEST(LocalFilesTest, AppendThatReachesNoDiskIsAFailure) {
  // Every write to this device fails as on a full file system.
  if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  LocalFiles files;
  EXPECT_FALSE(files.append(QStringLiteral("/dev/full"), "a line that finds no room\n"));
  EXPECT_FALSE(files.appendPrivate(QStringLiteral("/dev/full"), "a line that finds no room\n"));
}

TEST(LocalFilesTest, APrivateAppendAfterAPartLineStartsOnALineOfItsOwn) {
  QTemporaryDir dir;
  LocalFiles files(dir.path());
  const QString log = dir.path() + QStringLiteral("/diagnostics.log");
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray after;
  };
  const Case kCases[] = {
      {"after a part line left by a failed append", "whole\nhal", "whole\nhal\nnext\n"},
      {"after whole lines", "whole\n", "whole\nnext\n"},
      {"in an empty file", "", "next\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QFile seed(log);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    seed.write(c.before);
    seed.close();
    ASSERT_TRUE(files.appendPrivate(log, "next\n"));
    EXPECT_EQ(files.read(log), c.after);
  }
}

TEST(FakeFilesTest, FailingWritesChangeNothing) {
  FakeFiles files;
  const QString log = files.appSupportDirectory() + QStringLiteral("/log.txt");
  ASSERT_TRUE(files.append(log, "kept"));
  files.failWrites(true);
  EXPECT_FALSE(files.append(log, "more"));
  EXPECT_FALSE(files.rename(log, log + QStringLiteral(".1")));
  EXPECT_FALSE(files.remove(log));
  EXPECT_EQ(files.read(log), "kept");
}

}  // namespace
