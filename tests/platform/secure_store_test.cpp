// The secure store, both ways it keeps secrets: the encrypted-file fallback of a process without
// a session bus, and (under tests/platform/run_with_keyring.sh) a real Secret Service.
#include "platform/secure_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "support/run_sync.h"

namespace {

using namespace std::chrono_literals;

using platform::KeychainSecureStore;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr char kSecret[] = "wg-private-key-Zm9vYmFyYmF6";

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<int> finished) {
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

TEST_F(SecureStoreFallbackTest, DamagedFilesAreReadAsEmptyAndTheStoreWorksOn) {
  struct Case {
    const char* name;
    std::function<void(const QString& data, const QString& key)> damage;
  };
  const Case kCases[] = {
      {"data file garbage",
       [](const QString& data, const QString&) { writeFile(data, "{not sealed"); }},
      {"data file truncated",
       [](const QString& data, const QString&) { writeFile(data, readFile(data).left(20)); }},
      {"one bit flipped",
       [](const QString& data, const QString&) {
         QByteArray bytes = readFile(data);
         bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
         writeFile(data, bytes);
       }},
      {"key file short", [](const QString&, const QString& key) { writeFile(key, "short"); }},
      {"key file gone", [](const QString&, const QString& key) { QFile::remove(key); }},
      {"key file of another store",
       [](const QString&, const QString& key) { writeFile(key, QByteArray(32, 'k')); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QDir(folder_).removeRecursively();
    runSync(open()->write(QStringLiteral("token"), QString::fromLatin1(kSecret)));
    c.damage(dataPath(), keyPath());
    logs_.clear();

    auto store = open();
    EXPECT_EQ(runSync(store->read(QStringLiteral("token"))), std::nullopt);
    EXPECT_EQ(std::count_if(logs_.begin(), logs_.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("warn")); }),
              1);
    runSync(store->write(QStringLiteral("token"), QStringLiteral("fresh")));
    EXPECT_THAT(runSync(open()->read(QStringLiteral("token"))), Optional(QStringLiteral("fresh")));
    expectNoSecretLogged();
  }
}

TEST_F(SecureStoreFallbackTest, OverlappingWritesAllLand) {
  auto store = open();
  auto finished = std::make_shared<int>(0);
  for (int i = 0; i < 20; ++i) {
    markDone(store->write(QStringLiteral("key-%1").arg(i), QStringLiteral("value-%1").arg(i)),
             finished);
  }
  markDone(store->remove(QStringLiteral("key-3")), finished);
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
  markDone(store.write(QStringLiteral("before-1"), QStringLiteral("x")), finished);
  markDone(store.write(QStringLiteral("before-2"), QStringLiteral("y")), finished);
  markDone(store.deleteAll(), finished);
  markDone(store.write(QStringLiteral("after"), QStringLiteral("kept")), finished);
  markDone(store.write(QStringLiteral("after-gone"), QStringLiteral("z")), finished);
  markDone(store.remove(QStringLiteral("after-gone")), finished);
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
  writeFile(folder_ + QStringLiteral("/unrelated.txt"), "kept too");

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

  // No fallback file appeared: the keychain served.
  void expectKeychainUsed() const { EXPECT_THAT(QDir(folder_).entryList(QDir::Files), IsEmpty()); }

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

TEST_F(SecureStoreKeyringTest, OverlappingWritesAllLandEvenWhenTheStoreGoesFirst) {
  auto store = open();
  auto finished = std::make_shared<int>(0);
  for (int i = 0; i < 10; ++i) {
    markDone(store->write(QStringLiteral("key-%1").arg(i), QStringLiteral("value-%1").arg(i)),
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

}  // namespace
