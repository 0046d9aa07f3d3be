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
#include "support/file_probes.h"

namespace {

using testing_support::modeOf;
using testing_support::writeBytes;

using platform::Files;
using platform::LocalFiles;

// One implementation under test: a name for reports and a factory that builds it on a given
// folder.
struct FilesKind {
  const char* name;
  std::function<std::unique_ptr<Files>(const QString& folder)> make;
};

// gtest calls this to print a parameter in failure messages, showing only the kind's name.
void PrintTo(const FilesKind& kind, std::ostream* out) { *out << kind.name; }

const FilesKind kLocal{"LocalFiles",
                       [](const QString& folder) { return std::make_unique<LocalFiles>(folder); }};
const FilesKind kFake{"FakeFiles",
                      [](const QString& folder) { return std::make_unique<FakeFiles>(folder); }};

class FilesContractTest : public ::testing::TestWithParam<FilesKind> {
 protected:
  void SetUp() override {
    // Both kinds are built on a "support" subfolder of a fresh temporary folder, and paths are
    // built from the folder each reports.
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
  // A missing file has size -1 and reads as empty.
  EXPECT_EQ(files_->size(path("log.txt")), -1);
  EXPECT_TRUE(files_->read(path("log.txt")).isEmpty());

  EXPECT_TRUE(files_->append(path("log.txt"), "one\n"));
  EXPECT_TRUE(files_->append(path("log.txt"), "two\n"));
  EXPECT_TRUE(files_->exists(path("log.txt")));
  // Eight bytes: "one\n" and "two\n" are four each.
  EXPECT_EQ(files_->size(path("log.txt")), 8);
  EXPECT_EQ(files_->read(path("log.txt")), "one\ntwo\n");
}

TEST_P(FilesContractTest, RenameReplacesTheTarget) {
  ASSERT_TRUE(files_->append(path("log.txt"), "new"));
  ASSERT_TRUE(files_->append(path("log.1.txt"), "old"));
  // Renaming onto an existing name replaces that file's contents.
  EXPECT_TRUE(files_->rename(path("log.txt"), path("log.1.txt")));
  EXPECT_FALSE(files_->exists(path("log.txt")));
  EXPECT_EQ(files_->read(path("log.1.txt")), "new");
}

TEST_P(FilesContractTest, RenameOfAMissingFileFailsAndKeepsTheTarget) {
  ASSERT_TRUE(files_->append(path("log.1.txt"), "old"));
  // A failed rename leaves the target as it was.
  EXPECT_FALSE(files_->rename(path("log.txt"), path("log.1.txt")));
  EXPECT_EQ(files_->read(path("log.1.txt")), "old");
}

TEST_P(FilesContractTest, RemoveSaysWhetherThereWasAFile) {
  ASSERT_TRUE(files_->append(path("log.txt"), "x"));
  EXPECT_TRUE(files_->remove(path("log.txt")));
  EXPECT_FALSE(files_->exists(path("log.txt")));
  // A second remove finds nothing and reports false.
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

TEST(LocalFilesTest, TheAppSupportFolderIsOwnerOnlyWhetherNewOrWiderBefore) {
  QTemporaryDir dir;
  // With umask 0 nothing masks the new folder's mode, so 0700 here shows the mode is set
  // explicitly; the old umask is restored before checking.
  const mode_t previous = umask(0);
  const QString fresh = dir.path() + QStringLiteral("/fresh/support");
  EXPECT_EQ(LocalFiles(fresh).appSupportDirectory(), fresh);
  umask(previous);
  EXPECT_EQ(modeOf(fresh), 0700u);

  const QString wide = dir.path() + QStringLiteral("/wide");
  ASSERT_TRUE(QDir().mkpath(wide));
  ASSERT_EQ(chmod(QFile::encodeName(wide).constData(), 0755), 0);
  // A folder that already exists at 0755 is narrowed to 0700 as well.
  LocalFiles(wide).appSupportDirectory();
  EXPECT_EQ(modeOf(wide), 0700u);
}

TEST(LocalFilesTest, AppendThatReachesNoDiskIsAFailure) {
  // Every write to this device fails as on a full file system.
  if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  LocalFiles files;
  // Every write to /dev/full fails with no space left, so both kinds of append must report
  // failure.
  EXPECT_FALSE(files.append(QStringLiteral("/dev/full"), "a line that finds no room\n"));
  EXPECT_FALSE(files.appendPrivate(QStringLiteral("/dev/full"), "a line that finds no room\n"));
}

// appendPrivate first adds a newline when the file does not end in one, so "whole\nhal" plus
// "next\n" becomes "whole\nhal\nnext\n", while a file ending in a newline or an empty file gets
// the line as is.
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
    // Each case rewrites the log from scratch, so cases do not add up.
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    seed.write(c.before);
    seed.close();
    ASSERT_TRUE(files.appendPrivate(log, "next\n"));
    EXPECT_EQ(files.read(log), c.after);
  }
}

TEST(StoredFileTest, APlainFileIsNarrowedToItsOwnerAndRead) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/preferences.json");
  writeBytes(path, "0123456789");
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
  // A 0644 file is narrowed to 0600.
  EXPECT_TRUE(platform::restrictToOwner(path));
  EXPECT_EQ(modeOf(path), 0600u);

  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0666), 0);
  // The second argument caps the bytes read: 4 gives "0123", and 100 gives the whole ten bytes.
  EXPECT_EQ(platform::readStoredFile(path, 4), std::optional<QByteArray>("0123"));
  EXPECT_EQ(platform::readStoredFile(path, 100), std::optional<QByteArray>("0123456789"));
  // Reading also narrowed the file from 0666 back to 0600.
  EXPECT_EQ(modeOf(path), 0600u);
}

// A stored file that is a link (to a file elsewhere, to a folder, or to nothing) is refused by
// name; neither the link nor what it points at is changed.
TEST(StoredFileTest, ALinkIsRefusedByNameAndLeftAlone) {
  QTemporaryDir dir;
  const QString target = dir.path() + QStringLiteral("/system-file");
  writeBytes(target, "not ours");
  ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0644), 0);
  const QString folder = dir.path() + QStringLiteral("/folder");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
  const QString link = dir.path() + QStringLiteral("/preferences.json");
  // Checked for a link to a file, to a folder and to a name that does not exist.
  for (const QString& pointsAt : {target, folder, dir.path() + QStringLiteral("/missing")}) {
    SCOPED_TRACE(pointsAt.toStdString());
    // Clears the previous case's link before making the next one.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(pointsAt, link));
    QString problem;
    EXPECT_FALSE(platform::restrictToOwner(link, &problem));
    EXPECT_THAT(problem.toStdString(), ::testing::HasSubstr(link.toStdString()));
    EXPECT_THAT(problem.toStdString(), ::testing::HasSubstr("symbolic link"));
    problem.clear();
    EXPECT_EQ(platform::readStoredFile(link, 100, &problem), std::nullopt);
    EXPECT_THAT(problem.toStdString(), ::testing::HasSubstr("symbolic link"));
    // The link still points where it did.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), pointsAt);
  }
  // The link's targets keep their modes and contents after all three cases.
  EXPECT_EQ(modeOf(target), 0644u);
  EXPECT_EQ(modeOf(folder), 0755u);
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not ours");
}

// The diagnostics log is appended to through neither call when a link stands in its place, and
// neither the link nor its decoy target changes.
TEST(LocalFilesTest, AnAppendNeverGoesThroughALink) {
  QTemporaryDir dir;
  const QString decoy = dir.path() + QStringLiteral("/decoy");
  writeBytes(decoy, "not ours");
  ASSERT_EQ(chmod(QFile::encodeName(decoy).constData(), 0644), 0);
  const QString link = dir.path() + QStringLiteral("/diagnostics.log");
  ASSERT_TRUE(QFile::link(decoy, link));
  LocalFiles files(dir.path());
  // Both kinds of append refuse a link standing at the log's name.
  EXPECT_FALSE(files.append(link, "a line\n"));
  EXPECT_FALSE(files.appendPrivate(link, "a line\n"));
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), decoy);
  EXPECT_EQ(modeOf(decoy), 0644u);
  QFile kept(decoy);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not ours");
}

// A rename onto a name where a link stands, to a file or to nothing, replaces the link itself:
// nothing is copied through it, and nothing appears where it pointed.
TEST(LocalFilesTest, ARenameReplacesALinkAtItsTargetAndNeverCopiesThroughIt) {
  QTemporaryDir dir;
  LocalFiles files(dir.path() + QStringLiteral("/support"));
  const QString folder = files.appSupportDirectory();
  const QString decoy = dir.path() + QStringLiteral("/decoy");
  const QString nowhere = dir.path() + QStringLiteral("/nowhere");
  writeBytes(decoy, "not ours");
  ASSERT_EQ(chmod(QFile::encodeName(decoy).constData(), 0644), 0);
  const QString from = folder + QStringLiteral("/diagnostics.log");
  const QString to = folder + QStringLiteral("/diagnostics.previous.log");
  // Checked for a link to a decoy file and for a link to a name that does not exist.
  for (const QString& pointsAt : {decoy, nowhere}) {
    SCOPED_TRACE(pointsAt.toStdString());
    // The rename moved the log away, so each case writes it anew.
    ASSERT_TRUE(files.appendPrivate(from, "the whole log\n"));
    QFile::remove(to);
    ASSERT_TRUE(QFile::link(pointsAt, to));
    EXPECT_TRUE(files.rename(from, to));
    EXPECT_FALSE(QFileInfo(to).isSymLink());
    EXPECT_EQ(files.read(to), "the whole log\n");
    // The renamed file keeps the 0600 mode appendPrivate gave it.
    EXPECT_EQ(modeOf(to), 0600u);
    EXPECT_FALSE(files.exists(from));
  }
  // Nothing was created where the dangling link pointed, neither a file nor a link.
  EXPECT_FALSE(QFileInfo::exists(nowhere));
  EXPECT_FALSE(QFileInfo(nowhere).isSymLink());
  QFile kept(decoy);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not ours");
  EXPECT_EQ(modeOf(decoy), 0644u);
}

TEST(StoredFileTest, AFolderInPlaceOfAFileIsRefused) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/secure-store.key");
  // A folder is made at the name where a key file would be.
  ASSERT_TRUE(QDir().mkpath(path));
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0755), 0);
  QString problem;
  EXPECT_FALSE(platform::restrictToOwner(path, &problem));
  EXPECT_THAT(problem.toStdString(), ::testing::HasSubstr("not a plain file"));
  // The refused folder keeps its 0755 mode.
  EXPECT_EQ(modeOf(path), 0755u);
}

TEST(FakeFilesTest, FailingWritesChangeNothing) {
  FakeFiles files;
  const QString log = files.appSupportDirectory() + QStringLiteral("/log.txt");
  ASSERT_TRUE(files.append(log, "kept"));
  // From here the fake fails every append, rename and remove, and the earlier contents stay
  // "kept".
  files.failWrites(true);
  EXPECT_FALSE(files.append(log, "more"));
  EXPECT_FALSE(files.rename(log, log + QStringLiteral(".1")));
  EXPECT_FALSE(files.remove(log));
  EXPECT_EQ(files.read(log), "kept");
}

}  // namespace
