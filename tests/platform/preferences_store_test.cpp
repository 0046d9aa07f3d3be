// The JSON-file preferences store: typed values that survive a reopen with their JSON kinds,
// one atomic file write per event-loop turn, and a corrupt file moved aside.
#include "platform/preferences_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "support/run_sync.h"
#include "support/file_probes.h"

namespace {

using testing_support::modeOf;
using testing_support::readFile;

using namespace std::chrono_literals;

using platform::JsonFilePreferencesStore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

struct LogLine {
  QString level;
  QString message;
};
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Counts the writes that reach one file. QSaveFile finishes a write by linking its temporary
// file in as the target (a create) or renaming it over the target (a move in); a direct write to
// the target would show as a close-after-write as well.
class FileReplacementCounter {
 public:
  FileReplacementCounter(const QString& directory, QString fileName)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(fileName)) {
    inotify_add_watch(fd_, QFile::encodeName(directory).constData(),
                      IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~FileReplacementCounter() { close(fd_); }

  int count() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        const bool target = event->len > 0 && QString::fromUtf8(event->name) == name_;
        if (target && (event->mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE))) ++count_;
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  QString name_;
  int count_ = 0;
};

QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<int> finished) {
  co_await std::move(task);
  ++*finished;
}

// The settings file's size cap, and a JSON object of exactly `size` bytes.
constexpr qsizetype kSizeCap = 1024 * 1024;
QByteArray sizedObject(qsizetype size) {
  const QByteArray head = R"({"padding": ")";
  const QByteArray tail = "\"}";
  return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + QStringLiteral("/prefs");
    path_ = folder_ + QStringLiteral("/settings.json");
  }

  std::unique_ptr<JsonFilePreferencesStore> open() {
    return std::make_unique<JsonFilePreferencesStore>(
        path_, [this](const QString& level, const QString& message) {
          logs_.push_back({level, message});
        });
  }

  Json fileJson() const { return common::parseJson(readFile(path_)); }

  int linesAt(const QString& level) const {
    return static_cast<int>(std::count_if(logs_.begin(), logs_.end(),
                                          [&](const LogLine& l) { return l.level == level; }));
  }

  QStringList asideFiles() const {
    return QDir(folder_).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files,
                                   QDir::Name);
  }

  QTemporaryDir dir_;
  QString folder_;
  QString path_;
  std::vector<LogLine> logs_;
};

TEST_F(PreferencesStoreTest, ValuesSurviveAReopenWithTheirJsonKinds) {
  constexpr std::int64_t kBeyondDouble = (std::int64_t{1} << 53) + 1;
  {
    auto store = open();
    auto a = store->setBool(QStringLiteral("flag"), true);
    auto b = store->setInt(QStringLiteral("count"), kBeyondDouble);
    auto c = store->setInt(QStringLiteral("lowest"), std::numeric_limits<std::int64_t>::min());
    auto d = store->setString(QStringLiteral("name"), QStringLiteral("Zürich ✓"));
    auto e = store->setStringList(QStringLiteral("list"),
                                  {QStringLiteral("a"), QString(), QStringLiteral("c")});
    auto f = store->setStringList(QStringLiteral("none"), {});
    auto g = store->setString(QStringLiteral("gone"), QStringLiteral("x"));
    auto h = store->remove(QStringLiteral("gone"));
    for (auto* task : {&a, &b, &c, &d, &e, &f, &g, &h}) runSync(std::move(*task));
  }
  auto store = open();
  EXPECT_THAT(store->getBool(QStringLiteral("flag")), Optional(true));
  EXPECT_THAT(store->getInt(QStringLiteral("count")), Optional(kBeyondDouble));
  EXPECT_THAT(store->getInt(QStringLiteral("lowest")),
              Optional(std::numeric_limits<std::int64_t>::min()));
  EXPECT_THAT(store->getString(QStringLiteral("name")), Optional(QStringLiteral("Zürich ✓")));
  EXPECT_THAT(store->getStringList(QStringLiteral("list")),
              Optional(ElementsAre(QStringLiteral("a"), QString(), QStringLiteral("c"))));
  EXPECT_THAT(store->getStringList(QStringLiteral("none")), Optional(IsEmpty()));
  EXPECT_FALSE(store->contains(QStringLiteral("gone")));
  EXPECT_THAT(store->keys(),
              ElementsAre(QStringLiteral("flag"), QStringLiteral("count"), QStringLiteral("lowest"),
                          QStringLiteral("name"), QStringLiteral("list"), QStringLiteral("none")));

  const Json file = fileJson();
  EXPECT_TRUE(file.at("flag").is_boolean());
  EXPECT_TRUE(file.at("count").is_number_integer());
  EXPECT_EQ(file.at("count").get<std::int64_t>(), kBeyondDouble);
  EXPECT_TRUE(file.at("list").is_array());
  EXPECT_TRUE(logs_.empty());
}

TEST_F(PreferencesStoreTest, GettersGiveNothingForAMissingKeyOrAnotherType) {
  writeFile(path_, R"({"b": true, "i": 3, "u": 18446744073709551615, "r": 1.5, "s": "x",
                       "l": ["a", 1], "n": null, "o": {"k": "v"}})");
  auto store = open();
  struct Case {
    const char* key;
    bool isBool, isInt, isString, isList;
  };
  const Case kCases[] = {
      {"b", true, false, false, false},        {"i", false, true, false, false},
      {"u", false, false, false, false},  // beyond the 64-bit signed range
      {"r", false, false, false, false},       {"s", false, false, true, false},
      {"l", false, false, false, false},  // a list holding a non-text
      {"n", false, false, false, false},       {"o", false, false, false, false},
      {"missing", false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    const QString key = QString::fromLatin1(c.key);
    EXPECT_EQ(store->getBool(key).has_value(), c.isBool);
    EXPECT_EQ(store->getInt(key).has_value(), c.isInt);
    EXPECT_EQ(store->getString(key).has_value(), c.isString);
    EXPECT_EQ(store->getStringList(key).has_value(), c.isList);
  }
  EXPECT_TRUE(store->contains(QStringLiteral("n")));
  EXPECT_FALSE(store->contains(QStringLiteral("missing")));
}

TEST_F(PreferencesStoreTest, WritesOfOneTurnReachDiskAsOneFileWrite) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  FileReplacementCounter writes(folder_, QStringLiteral("settings.json"));
  auto store = open();
  // A large value that every write carries along: one write per change would multiply it.
  runSync(store->setString(QStringLiteral("catalog"), QString(200'000, u'x')));
  ASSERT_EQ(writes.count(), 1);

  auto finished = std::make_shared<int>(0);
  markDone(store->setBool(QStringLiteral("a"), true), finished);
  markDone(store->setInt(QStringLiteral("b"), 2), finished);
  markDone(store->setString(QStringLiteral("c"), QStringLiteral("three")), finished);
  markDone(store->remove(QStringLiteral("catalog")), finished);
  markDone(store->setStringList(QStringLiteral("d"), {QStringLiteral("four")}), finished);
  // Memory has every change at once; the file has none of them yet.
  EXPECT_THAT(store->getInt(QStringLiteral("b")), Optional(2));
  EXPECT_FALSE(store->contains(QStringLiteral("catalog")));
  EXPECT_FALSE(fileJson().contains("a"));
  EXPECT_EQ(*finished, 0);

  ASSERT_TRUE(testing_support::spinUntil([&] { return *finished == 5; }, 5s));
  EXPECT_EQ(writes.count(), 2);
  const Json file = fileJson();
  EXPECT_EQ(file, Json::parse(R"({"a": true, "b": 2, "c": "three", "d": ["four"]})"));

  runSync(store->setInt(QStringLiteral("b"), 5));
  EXPECT_EQ(writes.count(), 3);
  EXPECT_EQ(fileJson().at("b"), 5);
}

TEST_F(PreferencesStoreTest, AChangeMadeJustBeforeTheStoreGoesReachesDisk) {
  auto store = open();
  auto pending = store->setInt(QStringLiteral("opens"), 7);
  store.reset();
  runSync(std::move(pending));
  EXPECT_THAT(open()->getInt(QStringLiteral("opens")), Optional(7));
}

TEST_F(PreferencesStoreTest, CorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    QByteArray content;
  };
  const Case kCases[] = {
      {"not JSON", R"({"flag": tr)"},
      {"a JSON list", "[1, 2]"},
      {"a JSON text", R"("flag")"},
      {"empty", ""},
      {"a number too large to read", R"({"count": 1E400})"},
      // Valid, but far beyond any settings: not read whole, nor rewritten on every change.
      {"over the size cap", sizedObject(kSizeCap + 1)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QDir(folder_).removeRecursively();
    logs_.clear();
    writeFile(path_, c.content);

    auto store = open();
    EXPECT_THAT(store->keys(), IsEmpty());
    const QStringList aside = asideFiles();
    ASSERT_THAT(aside, ::testing::SizeIs(1));
    EXPECT_EQ(readFile(folder_ + u'/' + aside.front()), c.content);
    EXPECT_FALSE(QFile::exists(path_));
    ASSERT_EQ(linesAt(QStringLiteral("warn")), 1);
    EXPECT_THAT(logs_.front().message.toStdString(),
                ::testing::HasSubstr(aside.front().toStdString()));
    // The user is told once, with the copy kept, even when listening starts after the load.
    QStringList told;
    store->setMovedAsideListener([&](const QString& copy) { told.append(copy); });
    store->setMovedAsideListener([&](const QString& copy) { told.append(copy); });
    EXPECT_THAT(told, ElementsAre(folder_ + u'/' + aside.front()));

    // The store works on: a write lands and a reopen reads it without complaint.
    runSync(store->setBool(QStringLiteral("flag"), true));
    store.reset();
    EXPECT_THAT(open()->getBool(QStringLiteral("flag")), Optional(true));
    EXPECT_EQ(linesAt(QStringLiteral("warn")), 1);
  }
}

TEST_F(PreferencesStoreTest, AFileOfExactlyTheSizeCapLoads) {
  writeFile(path_, sizedObject(kSizeCap));
  auto store = open();
  EXPECT_THAT(store->keys(), ElementsAre("padding"));
  EXPECT_THAT(asideFiles(), IsEmpty());
}

// The store never writes a file it would refuse to read back: settings grown past the cap (a
// large account record, say) stay in memory, and the last file that fits is kept for the next
// start instead of being moved aside there with every setting in it.
TEST_F(PreferencesStoreTest, SettingsGrownPastTheSizeCapAreNotWrittenOverTheLastFileThatFits) {
  {
    auto store = open();
    runSync(store->setString(QStringLiteral("installation"), QStringLiteral("kept")));
    const QByteArray fitting = readFile(path_);
    logs_.clear();
    runSync(store->setString(QStringLiteral("account"), QString(kSizeCap, u'x')));
    runSync(store->setString(QStringLiteral("theme"), QStringLiteral("dark")));
    EXPECT_THAT(store->getString(QStringLiteral("theme")), Optional(QStringLiteral("dark")));
    EXPECT_EQ(readFile(path_), fitting);
    ASSERT_EQ(linesAt(QStringLiteral("error")), 1);
    EXPECT_THAT(logs_.front().message.toStdString(), ::testing::HasSubstr("working from memory"));
  }
  auto reopened = open();
  EXPECT_THAT(reopened->getString(QStringLiteral("installation")),
              Optional(QStringLiteral("kept")));
  EXPECT_THAT(asideFiles(), IsEmpty());
}

TEST_F(PreferencesStoreTest, ASecondCorruptFileDoesNotReplaceTheFirstOneMovedAside) {
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'767'225'600);
  for (const QByteArray& content : {QByteArray("first"), QByteArray("second")}) {
    writeFile(path_, content);
    {
      QFile file(path_);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    open();
  }
  const QStringList aside = asideFiles();
  ASSERT_THAT(aside, ::testing::SizeIs(2));
  QList<QByteArray> contents;
  for (const auto& name : aside) contents.append(readFile(folder_ + u'/' + name));
  EXPECT_THAT(contents, ::testing::UnorderedElementsAre("first", "second"));
}

TEST_F(PreferencesStoreTest, AFailedWriteIsLoggedOnceAndTheStoreWorksOnFromMemory) {
  // A plain file where the folder should be: no write can succeed, not even as root.
  writeFile(dir_.path() + QStringLiteral("/prefs"), "not a folder");
  auto store = open();
  auto first = store->setBool(QStringLiteral("a"), true);
  auto second = store->setInt(QStringLiteral("b"), 1);
  // Its callers (the installation id, the catalog) go on: every task of the turn completes.
  runSync(std::move(first));
  runSync(std::move(second));
  runSync(store->setString(QStringLiteral("later"), QStringLiteral("turn")));
  EXPECT_THAT(store->getInt(QStringLiteral("b")), Optional(1));
  ASSERT_EQ(linesAt(QStringLiteral("error")), 1);
  EXPECT_THAT(logs_.front().message.toStdString(), ::testing::HasSubstr("working from memory"));
  runSync(store->remove(QStringLiteral("later")));

  // Once the obstacle is gone, the next write carries the earlier changes too.
  ASSERT_TRUE(QFile::remove(dir_.path() + QStringLiteral("/prefs")));
  runSync(store->setString(QStringLiteral("c"), QStringLiteral("x")));
  EXPECT_EQ(fileJson(), Json::parse(R"({"a": true, "b": 1, "c": "x"})"));
}

// Two changes in a row, the second made once the first has reached disk.
QCoro::Task<> chainTwoWrites(JsonFilePreferencesStore& store, std::shared_ptr<int> finished) {
  co_await store.setInt(QStringLiteral("first"), 1);
  co_await store.setInt(QStringLiteral("second"), 2);
  ++*finished;
}

TEST_F(PreferencesStoreTest, AChangeChainedWhileTheStoreGoesStillReachesDiskAndEnds) {
  auto store = open();
  auto finished = std::make_shared<int>(0);
  chainTwoWrites(*store, finished);
  store.reset();  // its last flush resumes the chain, which makes the second change
  EXPECT_EQ(*finished, 1);
  auto reopened = open();
  EXPECT_THAT(reopened->getInt(QStringLiteral("first")), Optional(1));
  EXPECT_THAT(reopened->getInt(QStringLiteral("second")), Optional(2));
}

TEST_F(PreferencesStoreTest, AFileThatCannotBeReadIsLeftAsItIsNotMovedAside) {
  // A folder where the file should be: it exists, and opening it fails, even as root.
  ASSERT_TRUE(QDir().mkpath(path_));
  writeFile(path_ + QStringLiteral("/inside"), "kept");
  auto store = open();
  EXPECT_THAT(store->keys(), IsEmpty());
  EXPECT_THAT(asideFiles(), IsEmpty());
  // An error (the user is told), naming the file and the system's reason.
  ASSERT_EQ(linesAt(QStringLiteral("error")), 1);
  const std::string line = logs_.front().message.toStdString();
  EXPECT_THAT(line, ::testing::HasSubstr("could not be read"));
  EXPECT_THAT(line, ::testing::HasSubstr(path_.toStdString()));
  EXPECT_THAT(line, ::testing::HasSubstr("Is a directory"));
  EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("Unknown error")));

  // Changes live in memory; none is written over what could not be read, and none is an error.
  runSync(store->setBool(QStringLiteral("flag"), true));
  EXPECT_THAT(store->getBool(QStringLiteral("flag")), Optional(true));
  EXPECT_EQ(linesAt(QStringLiteral("error")), 1);
  EXPECT_TRUE(QFileInfo(path_).isDir());
  EXPECT_EQ(readFile(path_ + QStringLiteral("/inside")), "kept");
}

TEST_F(PreferencesStoreTest, AFileThatIsALinkIsRefusedByNameAndLeftAlone) {
  const QString target = dir_.path() + QStringLiteral("/elsewhere.json");
  writeFile(target, R"({"theirs": true})");
  ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0644), 0);
  ASSERT_TRUE(QDir().mkpath(folder_));
  ASSERT_TRUE(QFile::link(target, path_));

  auto store = open();
  EXPECT_THAT(store->keys(), IsEmpty());
  // Unreadable, like any file that cannot be read: an error the user is told of.
  ASSERT_EQ(linesAt(QStringLiteral("error")), 1);
  EXPECT_THAT(logs_.front().message.toStdString(), ::testing::HasSubstr("symbolic link"));
  EXPECT_THAT(logs_.front().message.toStdString(), ::testing::HasSubstr(path_.toStdString()));
  runSync(store->setBool(QStringLiteral("flag"), true));
  EXPECT_THAT(store->getBool(QStringLiteral("flag")), Optional(true));
  EXPECT_EQ(QFileInfo(path_).symLinkTarget(), target);
  EXPECT_EQ(modeOf(target), 0644u);
  EXPECT_EQ(readFile(target), R"({"theirs": true})");
}

// A link that stands in a file's place only after start, for the settings or a cached document:
// nothing is written through it, it is named in the log, and the store works on from memory.
TEST_F(PreferencesStoreTest, ALinkPutInAFilesPlaceLaterIsNeverWrittenThrough) {
  const QString decoy = dir_.path() + QStringLiteral("/decoy");
  const QByteArray theirs = "30 bytes of the user's own.\n..";
  writeFile(decoy, theirs);
  ASSERT_EQ(chmod(QFile::encodeName(decoy).constData(), 0644), 0);
  const QString document = folder_ + QStringLiteral("/marlunevpn.access_summary.json");
  for (const QString& link : {path_, document}) {
    SCOPED_TRACE(link.toStdString());
    QDir(folder_).removeRecursively();
    logs_.clear();
    auto store = open();
    runSync(store->setBool(QStringLiteral("flag"), true));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(decoy, link));

    runSync(store->setBool(QStringLiteral("flag"), false));
    runSync(store->setDocument(QStringLiteral("marlunevpn.access_summary"), "{\"catalog\": 1}"));
    EXPECT_THAT(store->getBool(QStringLiteral("flag")), Optional(false));
    EXPECT_THAT(runSync(store->document(QStringLiteral("marlunevpn.access_summary"))),
                Optional(QByteArray("{\"catalog\": 1}")));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), decoy);
    EXPECT_EQ(readFile(decoy), theirs);
    EXPECT_EQ(modeOf(decoy), 0644u);
    ASSERT_EQ(linesAt(QStringLiteral("error")), 1);
    EXPECT_THAT(logs_.front().message.toStdString(), ::testing::HasSubstr(link.toStdString()));
    EXPECT_THAT(logs_.front().message.toStdString(), ::testing::HasSubstr("symbolic link"));
  }
}

// A link put in a file's place between the store's check and its write (another process of the
// user's, racing it) is replaced by the write, never written through: the decoy stays as it was.
TEST_F(PreferencesStoreTest, ALinkSwappedInJustBeforeAWriteIsNeverWrittenThrough) {
  const QString decoy = dir_.path() + QStringLiteral("/decoy");
  const QByteArray theirs = "30 bytes of the user's own.\n..";
  writeFile(decoy, theirs);
  auto store = open();
  runSync(store->setBool(QStringLiteral("flag"), true));
  const QString document = folder_ + QStringLiteral("/marlunevpn.access_summary.json");
  const QByteArray decoyName = QFile::encodeName(decoy);
  std::atomic<bool> done = false;
  // Puts the link in each file's place and takes it away, again and again, as fast as it can.
  std::thread swapper([&] {
    const QByteArray settings = QFile::encodeName(path_) + ".swap";
    const QByteArray cached = QFile::encodeName(document) + ".swap";
    while (!done) {
      for (const auto& [link, target] : {std::pair{settings, QFile::encodeName(path_)},
                                         std::pair{cached, QFile::encodeName(document)}}) {
        ::unlink(link.constData());
        if (::symlink(decoyName.constData(), link.constData()) == 0 &&
            ::rename(link.constData(), target.constData()) == 0) {
          ::unlink(target.constData());
        }
      }
    }
  });
  for (int i = 0; i < 1000 && readFile(decoy) == theirs; ++i) {
    runSync(store->setInt(QStringLiteral("turn"), i));
    runSync(store->setDocument(QStringLiteral("marlunevpn.access_summary"), QByteArray::number(i)));
  }
  done = true;
  swapper.join();
  EXPECT_EQ(readFile(decoy), theirs);
}

TEST_F(PreferencesStoreTest, TheFileAndANewFolderAreOwnerOnlyWhateverTheUmask) {
  const mode_t previous = umask(0);
  {
    auto store = open();
    runSync(store->setString(QStringLiteral("installation"), QStringLiteral("id")));
  }
  umask(previous);
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(path_), 0600u);

  // A file left readable by others is narrowed at the next start, before any write.
  ASSERT_EQ(chmod(QFile::encodeName(path_).constData(), 0644), 0);
  auto reopened = open();
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_THAT(reopened->getString(QStringLiteral("installation")), Optional(QStringLiteral("id")));
}

TEST_F(PreferencesStoreTest, DocumentsAreOwnerOnlyFilesOfTheirOwnBesideTheSettings) {
  auto store = open();
  runSync(store->setBool(QStringLiteral("flag"), true));
  FileReplacementCounter settingsWrites(folder_, QStringLiteral("settings.json"));
  const QByteArray big(150 * 1024, 'x');
  const mode_t previous = umask(0);
  runSync(store->setDocument(QStringLiteral("marlunevpn.summary"), big));
  umask(previous);

  const QString file = folder_ + QStringLiteral("/marlunevpn.summary.json");
  EXPECT_EQ(readFile(file), big);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(settingsWrites.count(), 0);
  EXPECT_THAT(store->documents(), ElementsAre("marlunevpn.summary"));
  EXPECT_THAT(runSync(open()->document(QStringLiteral("marlunevpn.summary"))), Optional(big));

  EXPECT_TRUE(runSync(store->removeDocument(QStringLiteral("marlunevpn.summary"))));
  EXPECT_FALSE(runSync(store->removeDocument(QStringLiteral("marlunevpn.summary"))));
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_THAT(store->documents(), IsEmpty());
  EXPECT_EQ(runSync(store->document(QStringLiteral("marlunevpn.summary"))), std::nullopt);
  // Neither the settings file itself nor a path outside the folder is a document.
  EXPECT_THROW(runSync(store->setDocument(QStringLiteral("settings"), "{}")), Error);
  EXPECT_THROW(runSync(store->setDocument(QStringLiteral("../elsewhere"), "{}")), Error);
  EXPECT_THAT(store->getBool(QStringLiteral("flag")), Optional(true));
}

// The head of a large document is read without the rest, from the disk or from memory where
// the disk refused the document; a link in its place is not read.
TEST_F(PreferencesStoreTest, ADocumentsHeadIsItsFirstBytes) {
  auto store = open();
  const QString name = QStringLiteral("marlunevpn.summary");
  const QByteArray big = QByteArray("{\"head\":1,") + QByteArray(150 * 1024, 'x');
  runSync(store->setDocument(name, big));
  EXPECT_THAT(runSync(open()->documentHead(name, 11)), Optional(big.left(11)));
  EXPECT_THAT(runSync(store->documentHead(name, 1 << 20)), Optional(big));
  EXPECT_EQ(runSync(store->documentHead(QStringLiteral("absent"), 11)), std::nullopt);

  const QString file = folder_ + QStringLiteral("/marlunevpn.summary.json");
  const QString decoy = folder_ + QStringLiteral("/decoy");
  writeFile(decoy, big);
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QFile::link(decoy, file));
  EXPECT_EQ(runSync(open()->documentHead(name, 11)), std::nullopt);
  // Refused by the disk, the document is kept in memory, and so is read from there.
  runSync(store->setDocument(name, "{\"kept\":2}"));
  EXPECT_THAT(runSync(store->documentHead(name, 8)), Optional(QByteArray("{\"kept\":")));
}

TEST_F(PreferencesStoreTest, ADocumentThatCannotBeWrittenOrReadNamesItsFileAndTheReason) {
  auto store = open();
  const QString file = folder_ + QStringLiteral("/marlunevpn.summary.json");
  ASSERT_TRUE(QDir().mkpath(file));  // a folder where the document should be, even as root
  EXPECT_EQ(runSync(store->document(QStringLiteral("marlunevpn.summary"))), std::nullopt);
  // Kept in memory for this run instead, told once.
  runSync(store->setDocument(QStringLiteral("marlunevpn.summary"), "{}"));
  runSync(store->setDocument(QStringLiteral("marlunevpn.summary"), "{}"));
  EXPECT_THAT(runSync(store->document(QStringLiteral("marlunevpn.summary"))),
              Optional(QByteArray("{}")));
  EXPECT_TRUE(QFileInfo(file).isDir());
  // Listed like one on disk, so a reset removes it too.
  EXPECT_THAT(store->documents(), ElementsAre("marlunevpn.summary"));
  // The read and the writes that fail on the same folder are one trouble, said once.
  ASSERT_EQ(linesAt(QStringLiteral("error")), 1);
  for (const auto& log : logs_) {
    EXPECT_THAT(log.message.toStdString(), ::testing::HasSubstr(file.toStdString()));
    EXPECT_THAT(log.message.toStdString(), ::testing::HasSubstr("Is a directory"));
  }
}

TEST_F(PreferencesStoreTest, AChangeToWhatTheFileAlreadyHoldsWritesNothing) {
  auto store = open();
  runSync(store->setBool(QStringLiteral("flag"), true));
  runSync(store->setInt(QStringLiteral("count"), 3));
  FileReplacementCounter writes(folder_, QStringLiteral("settings.json"));
  runSync(store->setBool(QStringLiteral("flag"), true));
  runSync(store->setInt(QStringLiteral("count"), 3));
  runSync(store->remove(QStringLiteral("absent")));
  EXPECT_EQ(writes.count(), 0);
  runSync(store->setInt(QStringLiteral("count"), 4));
  EXPECT_EQ(writes.count(), 1);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

class PreferencesStoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path() + QStringLiteral("/prefs");
    path_ = folder_ + QStringLiteral("/settings.json");
    QDir().mkpath(folder_);
  }
  std::unique_ptr<JsonFilePreferencesStore> open(
      qint64 documentCap = JsonFilePreferencesStore::kDefaultDocumentCap) {
    return std::make_unique<JsonFilePreferencesStore>(
        path_,
        [this](const QString& level, const QString& message) {
          said_.append(level + u' ' + message);
        },
        documentCap);
  }
  QStringList namesIn() const {
    return QDir(folder_).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  QTemporaryDir dir_;
  QString folder_;
  QString path_;
  QStringList said_;
};

// The name a damaged file is moved aside to may hold a link that points nowhere: the move
// replaces that name, and nothing is written where the link pointed.
TEST_F(PreferencesStoreFilesTest, ADanglingLinkAtTheMovedAsideNameIsReplacedNotWrittenThrough) {
  writeFile(path_, "not JSON {");
  {
    QFile stamped(path_);
    ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stamped.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC),
                                    QFileDevice::FileModificationTime));
  }
  const QString nowhere = dir_.path() + QStringLiteral("/nowhere");
  const QString aside = path_ + QStringLiteral(".corrupt-20200102T030405Z");
  ASSERT_TRUE(QFile::link(nowhere, aside));

  auto store = open();
  EXPECT_THAT(store->keys(), IsEmpty());
  EXPECT_FALSE(QFileInfo(nowhere).exists() || QFileInfo(nowhere).isSymLink());
  // The link stays where it was; the damaged bytes went to the next free name.
  EXPECT_TRUE(QFileInfo(aside).isSymLink());
  EXPECT_EQ(readFile(aside + QStringLiteral("-2")), "not JSON {");
}

// A start removes what a kill between a write and its rename left of the store's files, and
// reads what was saved before it.
TEST_F(PreferencesStoreFilesTest, AStartRemovesTheTemporariesAKillLeft) {
  writeFile(path_, R"({"saved": "before"})");
  writeFile(folder_ + QStringLiteral("/marlunevpn.access_summary.json"), R"({"a":1})");
  const QStringList left = {QStringLiteral("settings.json.new-Ab3dE9"),
                            QStringLiteral("marlunevpn.access_summary.json.new-x7Yq2Z")};
  for (const QString& name : left) writeFile(folder_ + u'/' + name, R"({"saved": "aft)");
  // Not of the store's naming: left alone.
  writeFile(folder_ + QStringLiteral("/notes.txt.new-Ab3dE9"), "kept");

  auto store = open();
  EXPECT_THAT(store->getString(QStringLiteral("saved")), Optional(QStringLiteral("before")));
  EXPECT_EQ(namesIn(),
            QStringList({QStringLiteral("marlunevpn.access_summary.json"),
                         QStringLiteral("notes.txt.new-Ab3dE9"), QStringLiteral("settings.json")}));
  EXPECT_THAT(said_, IsEmpty());
}

// A cached document over its cap is damaged: never read, removed and said once; one that would
// grow past it stays in memory, said once, instead of being written to be dropped at the next
// start.
TEST_F(PreferencesStoreFilesTest, ADocumentOverItsCapIsDroppedUnreadAndSaidOnce) {
  constexpr qint64 kCap = 4096;
  const QString document = folder_ + QStringLiteral("/marlunevpn.help_center.json");
  writeFile(document, QByteArray(kCap + 1, ' '));
  auto store = open(kCap);
  EXPECT_EQ(runSync(store->document(QStringLiteral("marlunevpn.help_center"))), std::nullopt);
  EXPECT_EQ(runSync(store->documentHead(QStringLiteral("marlunevpn.help_center"), 10)),
            std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(document));
  ASSERT_EQ(said_.size(), 1);
  EXPECT_THAT(said_.front().toStdString(), ::testing::HasSubstr("larger than 4096 bytes"));

  // Exactly at the cap is read.
  writeFile(document, QByteArray(kCap, ' '));
  EXPECT_EQ(runSync(store->document(QStringLiteral("marlunevpn.help_center")))->size(), kCap);

  said_.clear();
  const QByteArray big(kCap + 1, 'b');
  runSync(store->setDocument(QStringLiteral("marlunevpn.help_center"), big));
  runSync(store->setDocument(QStringLiteral("marlunevpn.help_center"), big));
  EXPECT_EQ(runSync(store->document(QStringLiteral("marlunevpn.help_center"))), big);
  EXPECT_EQ(readFile(document).size(), kCap);  // the last one that fits stays
  ASSERT_EQ(said_.size(), 1);
  EXPECT_THAT(said_.front().toStdString(), ::testing::HasSubstr("larger than 4096 bytes"));
}

}  // namespace
