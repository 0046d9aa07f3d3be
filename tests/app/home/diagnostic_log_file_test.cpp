// The diagnostics file: line format, rotation, failures and order, on virtual time.
#include "app/home/diagnostic_log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/fake_platform.h"
#include "support/virtual_time.h"

namespace {

using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Paths inside FakeFiles. kPrevious is the name that rotation moves a full log to.
const QString kLog = QStringLiteral("/fake/app-support/diagnostics.log");
const QString kPrevious = QStringLiteral("/fake/app-support/diagnostics.previous.log");

struct LogFileFixture {
  VirtualTime time;
  FakeFiles files;
  // The same VirtualTime fills both time arguments. Writes are queued as timers on it, so nothing
  // reaches the file until time is flushed or advanced.
  DiagnosticLogFile log{files, time, time};

  // A missing file reads as an empty string, so this helper cannot tell a missing file from an
  // empty one.
  QString content(const QString& path = kLog) const {
    const auto it = files.files().find(path);
    return it == files.files().end() ? QString() : QString::fromUtf8(it->second);
  }
};

TEST(DiagnosticLogFileTest, EachMessageLineGetsTheSamePrefix) {
  LogFileFixture f;
  // "\r\n" counts as one break and a lone "\r" counts as one too, so these two messages become the
  // lines a, b, c and d. The trailing "\n" on the second message adds no empty line of its own.
  f.log.write("info", "a\r\nb");
  f.log.write("warn", "c\rd\n");
  f.time.flush();

  // Five pieces: the four message lines, plus an empty piece after the final line feed.
  const QStringList lines = f.content().split('\n');
  ASSERT_THAT(lines, SizeIs(5));
  // The pattern is an ISO timestamp with milliseconds, then the level in upper case and brackets,
  // then a body of exactly one word character.
  static const QRegularExpression kLine(
      R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) \[(INFO|WARN)\] (\w)$)");
  const auto first = kLine.match(lines[0]);
  const auto second = kLine.match(lines[1]);
  ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
  ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
  // Lines split from one message share one timestamp.
  EXPECT_THAT(first.captured(1), Eq(second.captured(1)));
  EXPECT_THAT(first.captured(3) + second.captured(3), Eq("ab"));
  EXPECT_TRUE(lines[2].endsWith("[WARN] c"));
  EXPECT_TRUE(lines[3].endsWith("[WARN] d"));
  EXPECT_TRUE(lines[4].isEmpty());
}

TEST(DiagnosticLogFileTest, AnEmptyMessageAppendsOnlyALineFeed) {
  LogFileFixture f;
  // Only a bare line feed is appended, with no timestamp or level prefix.
  f.log.write("info", "");
  f.time.flush();
  EXPECT_THAT(f.content(), Eq("\n"));
}

TEST(DiagnosticLogFileTest, RotatesOnlyAFileLargerThanTwoMebibytes) {
  struct SizeCase {
    qsizetype size;
    bool rotated;
  };
  // Exactly 2 MiB (2'097'152 bytes) stays in place. One byte more makes the next write rotate it
  // first.
  for (const auto& c : {SizeCase{2'097'152, false}, SizeCase{2'097'153, true}}) {
    SCOPED_TRACE(c.size);
    LogFileFixture f;
    f.files.setContent(kLog, QByteArray(c.size, 'x'));
    f.files.setContent(kPrevious, "older");
    f.log.write("info", "next");
    f.time.flush();

    if (c.rotated) {
      // Rotation replaces the older copy ("older") with the whole previous log, byte for byte.
      EXPECT_THAT(f.files.files().at(kPrevious).size(), Eq(c.size));
      EXPECT_TRUE(f.content().endsWith("[INFO] next\n"));
      // After rotation the log holds only the new line, so none of the filler survives at its
      // head.
      EXPECT_FALSE(f.content().startsWith('x'));
    } else {
      EXPECT_THAT(f.content(kPrevious), Eq("older"));
      EXPECT_TRUE(f.content().endsWith("[INFO] next\n"));
      // Without rotation the line is appended after the existing content, and the older copy is
      // left untouched.
      EXPECT_TRUE(f.content().startsWith(QString(c.size, 'x')));
    }
  }
}

// Something a rename cannot replace at the rotated copy's name (a folder): the log still keeps
// within its bound, by its newest half, and says why once however often that happens.
TEST(DiagnosticLogFileTest, ALogThatCannotBeRotatedKeepsItsNewestHalfAndSaysSoOnce) {
  LogFileFixture f;
  // Every rename onto kPrevious fails, so rotation can never succeed in this test.
  f.files.refuseRenamesOnto(kPrevious);
  const QByteArray line = "2026-01-01T00:00:00.000 [DEBUG] filler\n";
  QByteArray full;
  while (full.size() <= DiagnosticLogFile::kRotateAboveBytes) full += line;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each round refills the log above the bound, so each of the three rounds meets a failed
    // rotation.
    f.files.setContent(kLog, full + "2026-01-01T00:00:00.000 [INFO] newest before\n");
    f.log.write("info", "next");
    f.time.flush();
    const QString text = f.content();
    // What is left is at most half the bound, plus 1024 bytes of slack for the new line and the
    // one-time notice.
    EXPECT_LE(text.size(), DiagnosticLogFile::kRotateAboveBytes / 2 + 1024);
    // Trimming cuts at a line boundary: the kept text begins with a whole filler line, never part
    // of one.
    EXPECT_TRUE(text.startsWith("2026-01-01T00:00:00.000 [DEBUG] filler\n"));
    EXPECT_TRUE(text.contains("[INFO] newest before\n"));
    EXPECT_TRUE(text.endsWith("[INFO] next\n"));
    // The notice names the rotated copy's path. It appears only in round 0, and in later rounds
    // the trimmed log does not contain it.
    EXPECT_THAT(text.count(kPrevious), Eq(round == 0 ? 1 : 0));
  }
  // The failed renames leave nothing at the rotated copy's name.
  EXPECT_FALSE(f.files.exists(kPrevious));
}

TEST(DiagnosticLogFileTest, AnUnusableFolderLosesAppendsWithoutTheWriterNoticing) {
  LogFileFixture f;
  // FakeFiles now refuses every write, so both appends fail.
  f.files.failWrites(true);
  f.log.write("error", "lost");
  f.log.write("error", "also lost");
  // Two writes make one pending timer: appends from one turn are batched into one queued write.
  EXPECT_THAT(f.time.pendingTimers(), Eq(1));  // queued, not written in the caller's turn
  f.time.flush();
  // A failed write creates no file and leaves no timer pending to retry it.
  EXPECT_THAT(f.files.files(), IsEmpty());
  EXPECT_THAT(f.time.pendingTimers(), Eq(0));

  // Once writes work again, the next append goes through. The earlier failure did not stop the
  // log.
  f.files.failWrites(false);
  f.log.write("info", "kept");
  f.time.flush();
  EXPECT_TRUE(f.content().endsWith("[INFO] kept\n"));
}

TEST(DiagnosticLogFileTest, AppendsLandInCallOrder) {
  LogFileFixture f;
  // Five appends in one turn, flushed together, and then a sixth in a later turn. All six must
  // come out in call order.
  for (int i = 0; i < 5; ++i) f.log.write("debug", QString::number(i));
  f.time.flush();
  f.log.write("debug", "5");
  f.time.flush();

  QStringList order;
  // Each body is a single digit, so the last character of every line is its number.
  for (const QString& line : f.content().split('\n', Qt::SkipEmptyParts)) order << line.right(1);
  EXPECT_THAT(order, Eq(QStringList{"0", "1", "2", "3", "4", "5"}));
}

TEST(DiagnosticLogFileTest, TheFileAndItsFolderAreTheOwnersOnly) {
  QTemporaryDir temp;
  const QString folder = temp.filePath("support");
  // LocalFiles writes to the real disk under the temporary folder, so the real file and folder
  // modes can be checked.
  platform::LocalFiles files(folder);
  VirtualTime time;
  {
    DiagnosticLogFile log(files, time, time);
    log.write("info", "pre-tunnel address 203.0.113.7");
  }  // written on destruction
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther;
  // The file needs owner read and write, and nothing for group or others. The folder must also
  // deny group and others the execute bit, so they cannot enter it.
  const auto filePermissions = QFile::permissions(QDir(folder).filePath("diagnostics.log"));
  EXPECT_THAT(filePermissions & owner, Eq(owner));
  EXPECT_FALSE(filePermissions & others);
  EXPECT_FALSE(QFile::permissions(folder) &
               (others | QFileDevice::ExeGroup | QFileDevice::ExeOther));
}

// A link in place of the log or of its rotated copy is never written through: the file it points
// at (a decoy here) keeps every byte and its mode, whether the log is appended to or rotated.
TEST(DiagnosticLogFileTest, NeitherTheLogNorItsRotatedCopyIsWrittenThroughALink) {
  QTemporaryDir temp;
  const QString folder = temp.filePath("support");
  const QString decoy = temp.filePath("decoy");
  // The decoy's exact bytes are compared after the log has run.
  const QByteArray theirs = "a small file of the user's own\n";
  {
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(theirs);
  }
  // Group and others can read the decoy, so a mode change made while writing through the link
  // would show in the comparison.
  ASSERT_TRUE(QFile::setPermissions(decoy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
  const auto mode = QFile::permissions(decoy);
  platform::LocalFiles files(folder);
  // First the link sits at the log's name, then at the rotated copy's name.
  for (const char* name : {"diagnostics.log", "diagnostics.previous.log"}) {
    SCOPED_TRACE(name);
    const QString link = QDir(files.appSupportDirectory()).filePath(QString::fromLatin1(name));
    // Removes the link left by the previous pass, so QFile::link can create a fresh one.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(decoy, link));
    if (QByteArray(name) == "diagnostics.previous.log") {
      // A full log, so the next line rotates it onto the link's name.
      QFile full(QDir(folder).filePath(QStringLiteral("diagnostics.log")));
      full.remove();  // the link of the case before
      ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Truncate));
      // One byte over the bound, so the first write tries to rotate this log onto the link.
      full.write(QByteArray(DiagnosticLogFile::kRotateAboveBytes + 1, 'x'));
    }
    VirtualTime time;
    {
      // The log is destroyed at the end of this scope, which writes the queued lines without
      // flushing time.
      DiagnosticLogFile log(files, time, time);
      log.write("info", "a line");
      log.write("info", "another");
    }
    QFile kept(decoy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The decoy's content and mode must both be unchanged, which shows nothing was written through
    // the link.
    EXPECT_TRUE(kept.readAll() == theirs);
    EXPECT_THAT(QFile::permissions(decoy), Eq(mode));
  }
}

}  // namespace
