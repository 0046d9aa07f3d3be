// The secure store, both ways it keeps secrets: the encrypted-file fallback of a process without
// a session bus, and (under tests/platform/run_with_keyring.sh) a real Secret Service.
#include "platform/secure_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "support/run_sync.h"
#include "support/file_probes.h"

namespace {

using testing_support::modeOf;
using testing_support::writeBytes;
using testing_support::readFile;

using namespace std::chrono_literals;

using platform::KeychainSecureStore;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr char kSecret[] = "wg-private-key-Zm9vYmFyYmF6";
QCoro::Task<> markFinished(QCoro::Task<> task, std::shared_ptr<int> finished) {
  co_await std::move(task);
  ++*finished;
}

// What the stores of one test logged; the stores share it.
class SecureStoreFixture : public ::testing::Test {
 protected:
  std::unique_ptr<KeychainSecureStore> open(const QString& service, const QString& directory) {
    return std::make_unique<KeychainSecureStore>(
        service, directory, [this](const QString& level, const QString& message) {
          logs_.push_back(level + u' ' + message);
        });
  }

  void expectNoSecretLogged() const {
    for (const auto& line : logs_)
      EXPECT_THAT(line.toStdString(), ::testing::Not(HasSubstr(kSecret)));
  }

  QTemporaryDir dir_;
  std::vector<QString> logs_;
};

// ---- the encrypted file, in a process that has no session bus

class SecureStoreFallbackTest : public SecureStoreFixture {
 protected:
  void SetUp() override {
    // The keyring wrapper's process has decided for the keychain; these cases are not for it.
    if (qEnvironmentVariableIsSet("MARLUNE_TEST_KEYRING")) GTEST_SKIP() << "keyring process";
    // No bus to find, even on a desktop session: the user's own keyring is never touched.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QFile::encodeName(QStringLiteral("unix:path=") + dir_.path() + "/no-bus"));
    folder_ = dir_.path() + QStringLiteral("/secure");
  }

  std::unique_ptr<KeychainSecureStore> open() {
    return SecureStoreFixture::open(kService, folder_);
  }
  QString dataPath() const { return folder_ + QStringLiteral("/secure-store.enc"); }
  QString keyPath() const { return folder_ + QStringLiteral("/secure-store.key"); }

  const QString kService = QStringLiteral("org.marlunevpn.test");
  QString folder_;
};

TEST_F(SecureStoreFallbackTest, EntriesSurviveAReopenAndNeverReachTheFileInTheClear) {
  {
    auto store = open();
    EXPECT_EQ(runSync(store->read(QStringLiteral("marlunevpn.secure.token"))), std::nullopt);
    runSync(store->write(QStringLiteral("marlunevpn.secure.token"), QString::fromLatin1(kSecret)));
    runSync(store->write(QStringLiteral("marlunevpn.secure.name"), QStringLiteral("Zürich ✓")));
    runSync(store->write(QStringLiteral("marlunevpn.secure.gone"), QStringLiteral("x")));
    runSync(store->remove(QStringLiteral("marlunevpn.secure.gone")));
    EXPECT_THAT(runSync(store->read(QStringLiteral("marlunevpn.secure.token"))),
                Optional(QString::fromLatin1(kSecret)));
  }
  auto reopened = open();
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("marlunevpn.secure.token"))),
              Optional(QString::fromLatin1(kSecret)));
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("marlunevpn.secure.name"))),
              Optional(QStringLiteral("Zürich ✓")));
  EXPECT_EQ(runSync(reopened->read(QStringLiteral("marlunevpn.secure.gone"))), std::nullopt);

  const QByteArray sealed = readFile(dataPath());
  ASSERT_FALSE(sealed.isEmpty());
  EXPECT_FALSE(sealed.contains(kSecret));
  EXPECT_FALSE(sealed.contains("marlunevpn.secure"));
  EXPECT_EQ(readFile(keyPath()).size(), 32);

  // A fresh nonce per write: the same entries never give the same bytes twice.
  runSync(reopened->write(QStringLiteral("marlunevpn.secure.name"), QStringLiteral("Zürich ✓")));
  EXPECT_NE(readFile(dataPath()), sealed);

  const auto fallbackLines = std::count_if(logs_.begin(), logs_.end(), [](const QString& line) {
    return line.contains(QStringLiteral("encrypted file"));
  });
  EXPECT_LE(fallbackLines, 1);  // once per process, and this process may have said it already
  expectNoSecretLogged();
}

TEST_F(SecureStoreFallbackTest, KeyFileIsOwnerOnlyWhateverTheUmask) {
  const mode_t previous = umask(0);
  auto store = open();
  runSync(store->write(QStringLiteral("k"), QStringLiteral("v")));
  umask(previous);
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(keyPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The files of the store as they are now, by name.
std::map<QString, QByteArray> filesIn(const QString& folder) {
  std::map<QString, QByteArray> files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    files[name] = readFile(folder + u'/' + name);
  }
  return files;
}

TEST_F(SecureStoreFallbackTest, DamagedFilesAreMovedAsideAndTheStoreWorksOn) {
  struct Case {
    const char* name;
    std::function<void(const QString& data, const QString& key)> damage;
  };
  const Case kCases[] = {
      {"data file garbage",
       [](const QString& data, const QString&) { writeBytes(data, "{not sealed"); }},
      {"data file truncated",
       [](const QString& data, const QString&) { writeBytes(data, readFile(data).left(20)); }},
      {"data file empty", [](const QString& data, const QString&) { writeBytes(data, ""); }},
      {"one bit flipped",
       [](const QString& data, const QString&) {
         QByteArray bytes = readFile(data);
         bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
         writeBytes(data, bytes);
       }},
      {"key file short", [](const QString&, const QString& key) { writeBytes(key, "short"); }},
      {"key file empty", [](const QString&, const QString& key) { writeBytes(key, ""); }},
      {"key file oversized",
       [](const QString&, const QString& key) { writeBytes(key, readFile(key) + "x"); }},
      {"key file all zero bytes",
       [](const QString&, const QString& key) { writeBytes(key, QByteArray(32, '\0')); }},
      {"key file gone", [](const QString&, const QString& key) { QFile::remove(key); }},
      {"key file of another store",
       [](const QString&, const QString& key) { writeBytes(key, QByteArray(32, 'k')); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QDir(folder_).removeRecursively();
    runSync(open()->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
    c.damage(dataPath(), keyPath());
    const auto damaged = filesIn(folder_);
    logs_.clear();

    auto store = open();
    EXPECT_EQ(runSync(store->read(QStringLiteral("token"))), std::nullopt);
    ASSERT_EQ(logs_.size(), 1u);
    EXPECT_THAT(logs_.front().toStdString(), HasSubstr("moved to"));
    // What was read is kept byte for byte, the two files side by side under one time stamp.
    const auto aside = filesIn(folder_);
    ASSERT_EQ(aside.size(), damaged.size());
    QString suffix;
    for (const auto& [name, bytes] : damaged) {
      const auto moved = std::find_if(aside.begin(), aside.end(), [&](const auto& entry) {
        return entry.first.startsWith(name + QStringLiteral(".corrupt-"));
      });
      ASSERT_NE(moved, aside.end()) << name.toStdString();
      EXPECT_EQ(moved->second, bytes);
      const QString itsSuffix = moved->first.mid(name.size());
      if (suffix.isEmpty()) suffix = itsSuffix;
      EXPECT_EQ(itsSuffix, suffix);
      EXPECT_THAT(logs_.front().toStdString(), HasSubstr(moved->first.toStdString()));
    }
    EXPECT_THAT(suffix.toStdString(), ::testing::MatchesRegex(R"(\.corrupt-[0-9]{8}T[0-9]{6}Z)"));

    runSync(store->write(QStringLiteral("token"), QStringLiteral("fresh")));
    EXPECT_THAT(runSync(open()->read(QStringLiteral("token"))), Optional(QStringLiteral("fresh")));
    for (const auto& [name, bytes] : aside) EXPECT_EQ(readFile(folder_ + u'/' + name), bytes);
    expectNoSecretLogged();
  }
}

// A store that opens with its key but holds a value of another type is damaged like any other:
// moved aside whole (not rewritten without the value), and the user is told with the copy kept.
TEST_F(SecureStoreFallbackTest, AStoreHoldingAValueOfAnotherTypeIsMovedAsideAndTold) {
  runSync(open()->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
  const QByteArray key = readFile(keyPath());
  ASSERT_EQ(key.size(), crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  const QByteArray plain = R"({"token": "t", "expires_at": 5})";
  QByteArray sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                        crypto_aead_xchacha20poly1305_ietf_ABYTES,
                    '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
      reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(), nullptr, 0, nullptr,
      nonce, reinterpret_cast<const unsigned char*>(key.constData()));
  writeBytes(dataPath(), sealed);

  auto store = open();
  QStringList told;
  store->setMovedAsideListener([&](const QString& copy) { told.append(copy); });
  EXPECT_EQ(runSync(store->read(QStringLiteral("token"))), std::nullopt);
  const QStringList aside = QDir(folder_).entryList({QStringLiteral("secure-store.enc.corrupt-*")});
  ASSERT_THAT(aside, ::testing::SizeIs(1));
  EXPECT_EQ(readFile(folder_ + u'/' + aside.front()), sealed);
  EXPECT_THAT(told, ::testing::ElementsAre(folder_ + u'/' + aside.front()));
}

TEST_F(SecureStoreFallbackTest, ADamagedKeyWithoutDataIsMovedAsideNotUsed) {
  for (const QByteArray& damaged : {QByteArray(32, '\0'), QByteArray(31, 'k'), QByteArray()}) {
    SCOPED_TRACE(damaged.size());
    QDir(folder_).removeRecursively();
    auto first = open();
    runSync(first->write(QStringLiteral("token"), QStringLiteral("x")));
    runSync(first->deleteAll());
    ASSERT_FALSE(QFile::exists(dataPath()));
    writeBytes(keyPath(), damaged);
    logs_.clear();

    auto store = open();
    runSync(store->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
    const QByteArray key = readFile(keyPath());
    EXPECT_EQ(key.size(), 32);
    EXPECT_NE(key, QByteArray(32, '\0'));
    const QStringList aside =
        QDir(folder_).entryList({QStringLiteral("secure-store.key.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(folder_ + u'/' + aside.front()), damaged);
    EXPECT_EQ(logs_.size(), 1u);
    EXPECT_THAT(runSync(open()->read(QStringLiteral("token"))),
                Optional(QString::fromLatin1(kSecret)));
  }
}

TEST_F(SecureStoreFallbackTest, OverlappingWritesAllLand) {
  auto store = open();
  auto finished = std::make_shared<int>(0);
  for (int i = 0; i < 20; ++i) {
    markFinished(store->write(QStringLiteral("key-%1").arg(i), QStringLiteral("value-%1").arg(i)),
             finished);
  }
  markFinished(store->remove(QStringLiteral("key-3")), finished);
  ASSERT_TRUE(testing_support::spinUntil([&] { return *finished == 21; }, 5s));
  auto reopened = open();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const auto value = runSync(reopened->read(QStringLiteral("key-%1").arg(i)));
    if (i == 3) {
      EXPECT_EQ(value, std::nullopt);
    } else {
      EXPECT_THAT(value, Optional(QStringLiteral("value-%1").arg(i)));
    }
  }
}

// Starts writes, a deleteAll and more changes without waiting between them, then waits for all:
// each change lands in the order it was made.
void runOverlappingDeleteAll(KeychainSecureStore& store, std::chrono::milliseconds limit) {
  auto finished = std::make_shared<int>(0);
  markFinished(store.write(QStringLiteral("before-1"), QStringLiteral("x")), finished);
  markFinished(store.write(QStringLiteral("before-2"), QStringLiteral("y")), finished);
  markFinished(store.deleteAll(), finished);
  markFinished(store.write(QStringLiteral("after"), QStringLiteral("kept")), finished);
  markFinished(store.write(QStringLiteral("after-gone"), QStringLiteral("z")), finished);
  markFinished(store.remove(QStringLiteral("after-gone")), finished);
  ASSERT_TRUE(testing_support::spinUntil([&] { return *finished == 6; }, limit));
}

void expectOnlyTheLaterEntry(KeychainSecureStore& store) {
  for (const char* key : {"before-1", "before-2", "after-gone"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(runSync(store.read(QString::fromLatin1(key))), std::nullopt);
  }
  EXPECT_THAT(runSync(store.read(QStringLiteral("after"))), Optional(QStringLiteral("kept")));
}

TEST_F(SecureStoreFallbackTest, DeleteAllAmongOverlappingChangesKeepsTheirOrder) {
  auto store = open();
  runOverlappingDeleteAll(*store, 5s);
  expectOnlyTheLaterEntry(*store);
  expectOnlyTheLaterEntry(*open());
}

TEST_F(SecureStoreFallbackTest, DeleteAllRemovesOnlyThisStoresEntries) {
  const QString otherFolder = dir_.path() + QStringLiteral("/other-app");
  runSync(SecureStoreFixture::open(QStringLiteral("org.other.app"), otherFolder)
              ->write(QStringLiteral("theirs"), QStringLiteral("kept")));
  QDir().mkpath(folder_);
  writeBytes(folder_ + QStringLiteral("/unrelated.txt"), "kept too");

  auto store = open();
  runSync(store->write(QStringLiteral("a"), QStringLiteral("1")));
  runSync(store->write(QStringLiteral("b"), QStringLiteral("2")));
  runSync(store->deleteAll());
  EXPECT_EQ(runSync(store->read(QStringLiteral("a"))), std::nullopt);
  EXPECT_FALSE(QFile::exists(dataPath()));
  EXPECT_EQ(runSync(open()->read(QStringLiteral("b"))), std::nullopt);

  EXPECT_EQ(readFile(folder_ + QStringLiteral("/unrelated.txt")), "kept too");
  EXPECT_THAT(runSync(SecureStoreFixture::open(QStringLiteral("org.other.app"), otherFolder)
                          ->read(QStringLiteral("theirs"))),
              Optional(QStringLiteral("kept")));
}

// A kill between writing the sealed file's temporary and its rename leaves a copy that opens
// with the kept key. A start removes it, and after the reset nothing of the store's is left in
// its folder: no sealed file, no key, no temporary, no copy of damaged files moved aside.
TEST_F(SecureStoreFallbackTest, AStartRemovesLeftoverTemporariesAndTheResetLeavesNothingThatOpens) {
  {
    auto store = open();
    runSync(store->write(QStringLiteral("marlunevpn.secure.token"), QString::fromLatin1(kSecret)));
  }
  const QStringList left = {QStringLiteral("secure-store.enc.new-Ab3dE9"),
                            QStringLiteral("secure-store.key.new-0123456789abcdef")};
  writeBytes(folder_ + u'/' + left[0], readFile(dataPath()));
  writeBytes(folder_ + u'/' + left[1], readFile(keyPath()));
  writeBytes(folder_ + QStringLiteral("/secure-store.enc.corrupt-20200102T030405Z"),
            readFile(dataPath()));
  writeBytes(folder_ + QStringLiteral("/secure-store.key.corrupt-20200102T030405Z"),
            readFile(keyPath()));
  writeBytes(folder_ + QStringLiteral("/unrelated.txt"), "kept");

  auto store = open();
  EXPECT_THAT(runSync(store->read(QStringLiteral("marlunevpn.secure.token"))),
              Optional(QString::fromLatin1(kSecret)));
  for (const QString& name : left)
    EXPECT_FALSE(QFile::exists(folder_ + u'/' + name)) << name.toStdString();

  runSync(store->deleteAll());
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("unrelated.txt")});
  // The store works on with a fresh key.
  runSync(store->write(QStringLiteral("marlunevpn.secure.next"), QStringLiteral("v")));
  EXPECT_THAT(runSync(open()->read(QStringLiteral("marlunevpn.secure.next"))),
              Optional(QStringLiteral("v")));
  EXPECT_EQ(runSync(open()->read(QStringLiteral("marlunevpn.secure.token"))), std::nullopt);
  expectNoSecretLogged();
}

TEST_F(SecureStoreFallbackTest, FilesAndFolderAreOwnerOnlyWhetherNewOrWiderBefore) {
  const mode_t previous = umask(0);
  runSync(open()->write(QStringLiteral("k"), QStringLiteral("v")));
  umask(previous);
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(dataPath()), 0600u);
  EXPECT_EQ(modeOf(keyPath()), 0600u);

  for (const QString& path : {folder_, dataPath(), keyPath()}) {
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), path == folder_ ? 0755 : 0644), 0);
  }
  auto reopened = open();
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("k"))), Optional(QStringLiteral("v")));
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(dataPath()), 0600u);
  EXPECT_EQ(modeOf(keyPath()), 0600u);
}

// A link that stands in the data file's place only after the store has loaded (or before it had
// a file at all) is never written through: the decoy stays byte for byte, the change lives in
// memory, and the write failure is logged once.
TEST_F(SecureStoreFallbackTest, ALinkPutInTheDataFilesPlaceLaterIsNeverWrittenThrough) {
  const QString decoy = dir_.path() + QStringLiteral("/decoy");
  const QByteArray theirs = "30 bytes of the user's own.\n..";
  for (const bool hadFile : {true, false}) {
    SCOPED_TRACE(hadFile ? "after a write" : "before any file");
    QDir(folder_).removeRecursively();
    writeBytes(decoy, theirs);
    ASSERT_EQ(chmod(QFile::encodeName(decoy).constData(), 0644), 0);
    auto store = open();
    if (hadFile) {
      runSync(store->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
      ASSERT_TRUE(QFile::remove(dataPath()));
    } else {
      EXPECT_EQ(runSync(store->read(QStringLiteral("token"))), std::nullopt);
      ASSERT_TRUE(QDir().mkpath(folder_));
    }
    ASSERT_TRUE(QFile::link(decoy, dataPath()));
    logs_.clear();

    runSync(store->write(QStringLiteral("token"), QStringLiteral("new")));
    runSync(store->write(QStringLiteral("other"), QStringLiteral("value")));
    EXPECT_THAT(runSync(store->read(QStringLiteral("token"))), Optional(QStringLiteral("new")));
    EXPECT_EQ(QFileInfo(dataPath()).symLinkTarget(), decoy);
    EXPECT_EQ(readFile(decoy), theirs);
    EXPECT_EQ(modeOf(decoy), 0644u);
    ASSERT_EQ(logs_.size(), 1u);
    EXPECT_THAT(logs_.front().toStdString(), HasSubstr("symbolic link"));
    EXPECT_THAT(logs_.front().toStdString(), HasSubstr(dataPath().toStdString()));
  }
}

TEST_F(SecureStoreFallbackTest, FilesThatCannotBeReadAreLeftAsTheyAre) {
  // A folder where a file should be (it exists, and opening it fails, even as root), or a link
  // to the real file, which is never followed.
  struct Case {
    const char* name;
    bool key;
    bool link;
    const char* logged;
  };
  const Case kCases[] = {
      {"folder for the data file", false, false, "could not be read"},
      {"folder for the key file", true, false, "could not be read"},
      {"data file is a link", false, true, "is a symbolic link"},
      {"key file is a link", true, true, "is a symbolic link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QDir(folder_).removeRecursively();
    runSync(open()->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
    const QString blocked = c.key ? keyPath() : dataPath();
    const QString real = dir_.path() + QStringLiteral("/real");
    QFile::remove(real);
    const QByteArray before = readFile(blocked);
    ASSERT_TRUE(QFile::rename(blocked, real));
    ASSERT_EQ(chmod(QFile::encodeName(real).constData(), 0644), 0);
    if (c.link) {
      ASSERT_TRUE(QFile::link(real, blocked));
    } else {
      ASSERT_TRUE(QDir().mkpath(blocked));
    }
    logs_.clear();

    auto store = open();
    EXPECT_EQ(runSync(store->read(QStringLiteral("token"))), std::nullopt);
    ASSERT_EQ(logs_.size(), 1u);
    EXPECT_THAT(logs_.front().toStdString(), HasSubstr(c.logged));
    if (c.link) {
      EXPECT_THAT(logs_.front().toStdString(), HasSubstr(blocked.toStdString()));
    }
    // Nothing is written over it; the change lives in memory, and is no error of its caller.
    runSync(store->write(QStringLiteral("token"), QStringLiteral("new")));
    EXPECT_THAT(runSync(store->read(QStringLiteral("token"))), Optional(QStringLiteral("new")));
    EXPECT_EQ(logs_.size(), 1u);
    EXPECT_EQ(QFileInfo(blocked).isSymLink(), c.link);
    EXPECT_TRUE(c.link || QFileInfo(blocked).isDir());
    EXPECT_EQ(modeOf(real), 0644u);
    EXPECT_EQ(readFile(real), before);
    EXPECT_THAT(QDir(folder_).entryList({QStringLiteral("*.corrupt-*")}), IsEmpty());

    // Back in place, the earlier secret is all there.
    if (c.link) {
      ASSERT_TRUE(QFile::remove(blocked));
    } else {
      ASSERT_TRUE(QDir(blocked).removeRecursively());
    }
    ASSERT_TRUE(QFile::rename(real, blocked));
    EXPECT_THAT(runSync(open()->read(QStringLiteral("token"))),
                Optional(QString::fromLatin1(kSecret)));
    expectNoSecretLogged();
  }
}

TEST_F(SecureStoreFallbackTest, NoFileFallbackWhereTheKeychainServedBefore) {
  QDir().mkpath(folder_);
  writeBytes(folder_ + QStringLiteral("/secure-store.keychain"), "");
  auto store = open();
  EXPECT_THAT(runSyncErrorText(store->read(QStringLiteral("token"))),
              HasSubstr("keychain is not available"));
  EXPECT_THAT(runSyncErrorText(store->write(QStringLiteral("token"), QStringLiteral("x"))),
              HasSubstr("keychain is not available"));
  EXPECT_FALSE(QFile::exists(dataPath()));
  EXPECT_FALSE(QFile::exists(keyPath()));
}

// One of several processes started at once by the test below: waits for the signal, then makes
// its first write into the shared folder.
TEST(SecureStoreRaceChild, WritesOnceWhenToldTo) {
  const QString folder = qEnvironmentVariable("MARLUNE_SECURE_STORE_RACE");
  if (folder.isEmpty()) GTEST_SKIP() << "started only by the key-file race test";
  const QString name = qEnvironmentVariable("MARLUNE_SECURE_STORE_RACE_NAME");
  writeBytes(folder + QStringLiteral("/../ready-") + name, "");
  // The start signal, watched without pause, so the first writes overlap as closely as
  // processes can.
  const QByteArray go = QFile::encodeName(folder + QStringLiteral("/../go"));
  QElapsedTimer waited;
  waited.start();
  while (::access(go.constData(), F_OK) != 0 && waited.elapsed() < 10000) {
  }
  KeychainSecureStore store(QStringLiteral("org.marlunevpn.test"), folder, LogSink());
  runSync(store.write(QStringLiteral("writer"), name), 10s);
}

TEST_F(SecureStoreFallbackTest, ProcessesMakingTheKeyAtOnceKeepOneUsableKey) {
  constexpr int kProcesses = 6;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    QDir(dir_.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder_));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
      auto child = std::make_unique<QProcess>();
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("MARLUNE_SECURE_STORE_RACE"), folder_);
      env.insert(QStringLiteral("MARLUNE_SECURE_STORE_RACE_NAME"), QString::number(i));
      child->setProcessEnvironment(env);
      child->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SecureStoreRaceChild.*")});
      children.push_back(std::move(child));
    }
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
          return QDir(dir_.path()).entryList({QStringLiteral("ready-*")}, QDir::Files).size() ==
                 kProcesses;
        },
        60s));
    writeBytes(dir_.path() + QStringLiteral("/go"), "");
    for (auto& child : children) {
      ASSERT_TRUE(child->waitForFinished(60000));
      EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    // Whoever wrote last, its entry decrypts with the one key left.
    logs_.clear();
    const auto writer = runSync(open()->read(QStringLiteral("writer")));
    EXPECT_TRUE(writer.has_value());
    for (const auto& line : logs_) {
      // Only the note that this process keeps its entries in the file, once.
      EXPECT_THAT(line.toStdString(), HasSubstr("encrypted file"));
    }
    EXPECT_EQ(readFile(keyPath()).size(), 32);
    EXPECT_THAT(QDir(folder_).entryList({QStringLiteral("secure-store.key.*")}, QDir::Files),
                IsEmpty());
  }
}

// ---- a real Secret Service: run_with_keyring.sh starts a private bus and keyring

// Runs a command-line tool to completion (test-side only), feeding `input` on stdin.
QByteArray runTool(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {}) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(5000)) return {};
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(10000);
  return process.readAllStandardOutput();
}

class SecureStoreKeyringTest : public SecureStoreFixture {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("MARLUNE_TEST_KEYRING") ||
        !qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs the private keyring of tests/platform/run_with_keyring.sh";
    }
    service_ = QStringLiteral("org.marlunevpn.test.%1").arg(QRandomGenerator::global()->generate());
    folder_ = dir_.path() + QStringLiteral("/unused-fallback");
  }

  std::unique_ptr<KeychainSecureStore> open(const QString& service = {}) {
    return SecureStoreFixture::open(service.isEmpty() ? service_ : service, folder_);
  }

  // The blob of our one keychain item, looked up the way any Secret Service client would.
  QByteArray ourItem() const {
    return runTool(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("server"), service_,
                    QStringLiteral("user"), QStringLiteral("secure-store")});
  }

  // No fallback file appeared, and the folder notes that the keychain served.
  void expectKeychainUsed() const {
    EXPECT_THAT(QDir(folder_).entryList(QDir::Files),
                ::testing::ElementsAre(QStringLiteral("secure-store.keychain")));
  }

  QString service_;
  QString folder_;
};

TEST_F(SecureStoreKeyringTest, EntriesRoundTripThroughTheSecretService) {
  {
    auto store = open();
    EXPECT_EQ(runSync(store->read(QStringLiteral("token"))), std::nullopt);
    runSync(store->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
    runSync(store->write(QStringLiteral("gone"), QStringLiteral("x")));
    runSync(store->remove(QStringLiteral("gone")));
  }
  EXPECT_THAT(ourItem().toStdString(), HasSubstr("\"token\""));
  auto reopened = open();
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("token"))),
              Optional(QString::fromLatin1(kSecret)));
  EXPECT_EQ(runSync(reopened->read(QStringLiteral("gone"))), std::nullopt);
  expectKeychainUsed();
  expectNoSecretLogged();
}

// A keychain item that holds a value of another type cannot be set aside as a file can: its texts
// are kept, not the whole item dropped and written over at the next change.
TEST_F(SecureStoreKeyringTest, AnItemHoldingAValueOfAnotherTypeKeepsItsTexts) {
  runSync(open()->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
  runTool(
      QStringLiteral("secret-tool"),
      {QStringLiteral("store"), QStringLiteral("--label=") + service_, QStringLiteral("xdg:schema"),
       QStringLiteral("org.qt.keychain"), QStringLiteral("user"), QStringLiteral("secure-store"),
       QStringLiteral("server"), service_, QStringLiteral("type"), QStringLiteral("plaintext")},
      QByteArray(R"({"token":")") + kSecret + R"(","expires_at":5})");
  ASSERT_THAT(ourItem().toStdString(), HasSubstr("expires_at"));

  auto store = open();
  EXPECT_THAT(runSync(store->read(QStringLiteral("token"))),
              Optional(QString::fromLatin1(kSecret)));
  runSync(store->write(QStringLiteral("other"), QStringLiteral("value")));
  EXPECT_THAT(runSync(open()->read(QStringLiteral("token"))),
              Optional(QString::fromLatin1(kSecret)));
  expectNoSecretLogged();
}

TEST_F(SecureStoreKeyringTest, OverlappingWritesAllLandEvenWhenTheStoreGoesFirst) {
  auto store = open();
  auto finished = std::make_shared<int>(0);
  for (int i = 0; i < 10; ++i) {
    markFinished(store->write(QStringLiteral("key-%1").arg(i), QStringLiteral("value-%1").arg(i)),
             finished);
  }
  store.reset();  // the operations in flight carry on without their store object
  ASSERT_TRUE(testing_support::spinUntil([&] { return *finished == 10; }, 20s));
  auto reopened = open();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(runSync(reopened->read(QStringLiteral("key-%1").arg(i))),
                Optional(QStringLiteral("value-%1").arg(i)));
  }
  expectKeychainUsed();
}

TEST_F(SecureStoreKeyringTest, DeleteAllAmongOverlappingChangesKeepsTheirOrder) {
  auto store = open();
  runOverlappingDeleteAll(*store, 20s);
  expectOnlyTheLaterEntry(*store);
  expectOnlyTheLaterEntry(*open());
  expectKeychainUsed();
}

TEST_F(SecureStoreKeyringTest, DeleteAllLeavesOtherApplicationsItemsAlone) {
  runTool(QStringLiteral("secret-tool"),
          {QStringLiteral("store"), QStringLiteral("--label=Other app"), QStringLiteral("service"),
           QStringLiteral("org.other.app"), QStringLiteral("account"), QStringLiteral("me")},
          "their-secret");
  const QString otherService = service_ + QStringLiteral(".other");
  runSync(open(otherService)->write(QStringLiteral("theirs"), QStringLiteral("kept")));

  auto store = open();
  runSync(store->write(QStringLiteral("a"), QStringLiteral("1")));
  runSync(store->deleteAll());
  EXPECT_EQ(runSync(store->read(QStringLiteral("a"))), std::nullopt);
  EXPECT_EQ(runSync(open()->read(QStringLiteral("a"))), std::nullopt);
  EXPECT_TRUE(ourItem().isEmpty());  // our item itself is gone

  EXPECT_EQ(
      runTool(QStringLiteral("secret-tool"),
              {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("org.other.app"),
               QStringLiteral("account"), QStringLiteral("me")}),
      "their-secret");
  EXPECT_THAT(runSync(open(otherService)->read(QStringLiteral("theirs"))),
              Optional(QStringLiteral("kept")));
  expectKeychainUsed();
}

// The private keyring's login collection, locked and unlocked over D-Bus as a desktop would.
class KeyringControl {
 public:
  KeyringControl() : bus_(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<Secret>();
    const QDBusMessage alias = call(QStringLiteral("org.freedesktop.Secret.Service"),
                                    QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (!alias.arguments().isEmpty()) {
      collection_ = qdbus_cast<QDBusObjectPath>(alias.arguments().at(0));
    }
  }
  bool valid() const { return !collection_.path().isEmpty() && collection_.path() != "/"; }

  bool lock() {
    const auto reply =
        call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{collection_})});
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // Unlocks with the password the keyring was started with (one newline), without a prompt.
  bool unlock() {
    const auto secret = masterPassword();
    if (!secret) return false;
    const auto reply =
        call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
             QStringLiteral("UnlockWithMasterPassword"),
             {QVariant::fromValue(collection_), QVariant::fromValue(*secret)});
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // Deletes the login collection: the desktop then has no keyring to write into, and any
  // write asks (through a prompt nobody can answer here) to create one.
  bool remove() {
    const auto reply = call(QStringLiteral("org.freedesktop.Secret.Collection"),
                            QStringLiteral("Delete"), {}, collection_.path());
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // Makes a new default keyring without a prompt, as a user who set one up later would have.
  bool create() {
    const auto secret = masterPassword();
    if (!secret) return false;
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Later")}};
    const auto made =
        call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
             QStringLiteral("CreateWithMasterPassword"),
             {QVariant::fromValue(properties), QVariant::fromValue(*secret)});
    if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty()) return false;
    collection_ = qdbus_cast<QDBusObjectPath>(made.arguments().at(0));
    const auto alias =
        call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SetAlias"),
             {QStringLiteral("default"), QVariant::fromValue(collection_)});
    return alias.type() == QDBusMessage::ReplyMessage;
  }

  struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    friend QDBusArgument& operator<<(QDBusArgument& out, const Secret& s) {
      out.beginStructure();
      out << s.session << s.parameters << s.value << s.contentType;
      out.endStructure();
      return out;
    }
    friend const QDBusArgument& operator>>(const QDBusArgument& in, Secret& s) {
      in.beginStructure();
      in >> s.session >> s.parameters >> s.value >> s.contentType;
      in.endStructure();
      return in;
    }
  };

 private:
  // The password the keyring was started with, in a plain session.
  std::optional<Secret> masterPassword() {
    const auto session =
        call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (session.arguments().size() < 2) return std::nullopt;
    return Secret{qdbus_cast<QDBusObjectPath>(session.arguments().at(1)),
                  {},
                  "\n",
                  QStringLiteral("text/plain")};
  }

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args,
                    const QString& path = QStringLiteral("/org/freedesktop/secrets")) {
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                          path, interface, method);
    message.setArguments(args);
    return bus_.call(message, QDBus::Block, 10000);
  }

  QDBusConnection bus_;
  QDBusObjectPath collection_;
};

TEST_F(SecureStoreKeyringTest, ALockedKeychainIsAnErrorAndKeepsEveryEntry) {
  runSync(open()->write(QStringLiteral("guest"), QStringLiteral("guest-token")), 20s);
  runSync(open()->write(QStringLiteral("account"), QString::fromLatin1(kSecret)), 20s);
  KeyringControl keyring;
  ASSERT_TRUE(keyring.valid());
  ASSERT_TRUE(keyring.lock());

  // Neither a read nor a write takes the locked item for a missing one.
  auto store = open();
  EXPECT_EQ(runSyncErrorText(store->read(QStringLiteral("account")), 20s),
            "The system keychain is locked.");
  EXPECT_EQ(runSyncErrorText(store->write(QStringLiteral("key"), QStringLiteral("wg")), 20s),
            "The system keychain is locked.");

  // Unlocked again: the same store loads the real item, and its write keeps everything.
  ASSERT_TRUE(keyring.unlock());
  runSync(store->write(QStringLiteral("key"), QStringLiteral("wg")), 20s);
  auto reopened = open();
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("guest"))),
              Optional(QStringLiteral("guest-token")));
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("account"))),
              Optional(QString::fromLatin1(kSecret)));
  EXPECT_THAT(runSync(reopened->read(QStringLiteral("key"))), Optional(QStringLiteral("wg")));
  expectNoSecretLogged();
}

TEST_F(SecureStoreKeyringTest, AKeyringLockedAtFirstStartIsReportedAsLockedUntilUnlocked) {
  KeyringControl keyring;
  ASSERT_TRUE(keyring.valid());
  ASSERT_TRUE(keyring.lock());
  // Whatever happens below, the other cases find the keyring open.
  const auto unlockAtEnd = std::shared_ptr<void>(nullptr, [&](void*) { keyring.unlock(); });

  // Nothing of ours is there yet, so the read finds nothing; the first write asks to unlock,
  // and the prompt is dismissed.
  auto store = open();
  EXPECT_EQ(runSync(store->read(QStringLiteral("guest")), 20s), std::nullopt);
  EXPECT_EQ(
      runSyncErrorText(store->write(QStringLiteral("guest"), QString::fromLatin1(kSecret)), 20s),
      "The system keychain is locked.");
  EXPECT_THAT(store->failure(), Optional(QStringLiteral("The system keychain is locked.")));
  // Neither a file in its place nor a note that the keychain served.
  EXPECT_THAT(QDir(folder_).entryList(QDir::Files), IsEmpty());

  // Unlocked, the next try goes through to the keychain.
  ASSERT_TRUE(keyring.unlock());
  runSync(store->write(QStringLiteral("guest"), QString::fromLatin1(kSecret)), 20s);
  EXPECT_EQ(store->failure(), std::nullopt);
  EXPECT_THAT(ourItem().toStdString(), HasSubstr("\"guest\""));
  expectKeychainUsed();
  expectNoSecretLogged();
}

// Started by the test below in a process of its own (the keychain is chosen once per process):
// reads one entry of the store it is pointed at and says what it found.
TEST(SecureStoreKeyringChild, ReadsOneEntry) {
  const QString folder = qEnvironmentVariable("MARLUNE_SECURE_STORE_CHILD_FOLDER");
  if (folder.isEmpty()) GTEST_SKIP() << "started only by the refused-keyring test";
  KeychainSecureStore store(qEnvironmentVariable("MARLUNE_SECURE_STORE_CHILD_SERVICE"), folder,
                            LogSink());
  const auto value = runSync(store.read(QStringLiteral("token")), 20s);
  std::cout << "token=" << value.value_or(QStringLiteral("(none)")).toStdString() << std::endl;
}

// No keyring at all, and the prompt to create one dismissed (run by platform_tests.
// refused_keyring: it deletes the private keyring's collection).
class SecureStoreRefusedKeyringTest : public SecureStoreKeyringTest {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("MARLUNE_TEST_KEYRING_REFUSED")) {
      GTEST_SKIP() << "deletes the keyring; run alone by platform_tests.refused_keyring";
    }
    SecureStoreKeyringTest::SetUp();
  }

  // What a new process finds in the store under `folder_`.
  QString readInAnotherProcess() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MARLUNE_SECURE_STORE_CHILD_FOLDER"), folder_);
    env.insert(QStringLiteral("MARLUNE_SECURE_STORE_CHILD_SERVICE"), service_);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecureStoreKeyringChild.*")});
    if (!child.waitForFinished(60000)) return QStringLiteral("(hung)");
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    const auto at = said.indexOf(QStringLiteral("token="));
    return at < 0 ? said : said.mid(at + 6).section(u'\n', 0, 0);
  }
};

TEST_F(SecureStoreRefusedKeyringTest, TheFileServesAndStaysTheStoreOnceItHas) {
  KeyringControl keyring;
  ASSERT_TRUE(keyring.valid());
  ASSERT_TRUE(keyring.remove());

  auto store = open();
  EXPECT_EQ(runSync(store->read(QStringLiteral("token")), 20s), std::nullopt);
  runSync(store->write(QStringLiteral("token"), QString::fromLatin1(kSecret)), 20s);
  runSync(store->write(QStringLiteral("other"), QStringLiteral("x")), 20s);
  EXPECT_EQ(store->failure(), std::nullopt);
  EXPECT_THAT(runSync(store->read(QStringLiteral("token"))),
              Optional(QString::fromLatin1(kSecret)));
  EXPECT_THAT(QDir(folder_).entryList(QDir::Files),
              ::testing::UnorderedElementsAre(QStringLiteral("secure-store.enc"),
                                              QStringLiteral("secure-store.key")));
  EXPECT_TRUE(ourItem().isEmpty());
  const auto notes = std::count_if(logs_.begin(), logs_.end(), [](const QString& line) {
    return line.contains(QStringLiteral("encrypted file"));
  });
  EXPECT_EQ(notes, 1);
  EXPECT_THAT(logs_.front().toStdString(), HasSubstr("no keyring"));

  // A keyring set up later does not take over: the next start reads the file's secrets.
  ASSERT_TRUE(keyring.create());
  EXPECT_EQ(readInAnotherProcess().toStdString(), kSecret);
  EXPECT_TRUE(ourItem().isEmpty());
  expectNoSecretLogged();
}

// ---- a Secret Service that takes every call and never answers (an unlock prompt nobody sees)

class SilentSecretService final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
    ++calls;
    return true;  // taken, and left without a reply
  }
  int calls = 0;
};

class SecureStoreSilentKeyringTest : public SecureStoreFixture {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("MARLUNE_TEST_KEYRING_SILENT") ||
        !qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs the private bus of tests/platform/run_with_keyring.sh, no keyring";
    }
    ASSERT_TRUE(bus_.isConnected());
    ASSERT_TRUE(bus_.registerService(QStringLiteral("org.freedesktop.secrets")));
    ASSERT_TRUE(
        bus_.registerVirtualObject(QStringLiteral("/"), &service_, QDBusConnection::SubPath));
  }

  QDBusConnection bus_ =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silent-secrets"));
  SilentSecretService service_;
};

TEST_F(SecureStoreSilentKeyringTest, AKeychainThatNeverAnswersFailsEachCallAtItsLimit) {
  auto store = std::make_unique<KeychainSecureStore>(QStringLiteral("org.marlunevpn.test"),
                                                     dir_.path() + QStringLiteral("/fallback"),
                                                     LogSink(), 300ms);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(runSyncErrorText(store->read(QStringLiteral("token")), 10s),
                HasSubstr("the system keychain"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
  EXPECT_GT(service_.calls, 0);
  // Nothing fell back to a file while the keychain was merely slow.
  EXPECT_FALSE(QFile::exists(dir_.path() + QStringLiteral("/fallback/secure-store.enc")));
}

}  // namespace
