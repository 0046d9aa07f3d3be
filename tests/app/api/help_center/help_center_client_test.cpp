// The help-center client and its store: the one request it sends, what a load stores and what a
// failed load leaves alone, the whole-request limit, and reading back (and clearing) the copy.
#include "app/api/help_center/help_center_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "app/api/marlune_api_config.h"
#include "app/api/marlune_user_agent.h"
#include "common/errors.h"
#include "common/json.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "support/client_metadata.h"
#include "support/fake_http_server.h"
#include "support/fake_http_transport.h"
#include "support/held_worker.h"
#include "support/inline_worker.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using platform::HttpTransportError;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing_support::FakeHttpTransport;
using testing_support::FakeReply;
using namespace std::chrono_literals;

namespace {

const QString kContentKey = QStringLiteral("marlunevpn.help_center.content");
const QString kUpdatedAtKey = QStringLiteral("marlunevpn.help_center.updated_at");
// The file beside the settings that holds the document with its time.
const QString kStoredDocument = QStringLiteral("marlunevpn.help_center");
const QUrl kDocument(QStringLiteral("https://api.test/help-center/mobile-help-center.en.json"));

constexpr char kDocumentText[] =
    R"({"title":"Help","categories":[{"id":"c","title":"Connecting"}],)"
    R"("articles":[{"id":"b","sort_order":2},{"id":"a","sort_order":1}]})";

class HelpCenterClientTest : public ::testing::Test {
 protected:
  HelpCenterClient makeClient() {
    return HelpCenterClient(testMetadata(), http, time, worker, HelpCenterStore(preferences, time),
                            kDocument);
  }

  template <class T>
  T drive(QCoro::Task<T> task) {
    return driveOnVirtualTime(time, std::move(task));
  }

  std::string driveErrorText(QCoro::Task<HelpCenterContent> task) {
    try {
      drive(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  void storeOldCopy() {
    preferences.preload(kContentKey, R"({"articles":[{"id":"old"}]})");
    preferences.preload(kUpdatedAtKey, "2025-12-01T00:00:00.000Z");
  }

  VirtualTime time;
  FakeHttpTransport http{&time};
  MemoryPreferencesStore preferences;
  testing_support::InlineWorker worker;
};

TEST_F(HelpCenterClientTest, LoadSendsOnlyAcceptAndUserAgentAndStoresTheDocument) {
  http.on(kDocument.toString(), FakeReply::json(200, kDocumentText));
  auto client = makeClient();
  const HelpCenterContent content = drive(client.load());

  ASSERT_EQ(http.requests().size(), 1u);
  const auto& request = http.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, kDocument);
  EXPECT_FALSE(request.body.has_value());
  EXPECT_THAT(request.headers,
              ElementsAre(Pair(QByteArray("Accept"), QByteArray("application/json")),
                          Pair(QByteArray("User-Agent"),
                               MarluneUserAgent::build(testMetadata()).toUtf8())));

  ASSERT_EQ(content.articles().size(), 2u);
  EXPECT_EQ(content.articles()[0].id(), "a");
  // The document as received (unsorted, unread members kept), compactly, with the time.
  EXPECT_EQ(
      preferences.documentContents().at(kStoredDocument),
      QByteArray(R"({"updated_at":"2026-01-01T00:00:00.000Z","content":)") + kDocumentText + '}');
  EXPECT_TRUE(preferences.keys().isEmpty());
  ASSERT_TRUE(drive(client.cached()).has_value());
}

// Every member of the document has its default, so any object is a document: one without
// lists, or with them of another kind, is a help center without those entries, and it replaces
// the stored copy.
TEST_F(HelpCenterClientTest, AnObjectWithoutListsIsADocumentWithoutEntries) {
  struct Case {
    const char* body;
    size_t categories;
    size_t articles;
  };
  const Case kCases[] = {
      {R"({"support":{"email":"help@example.com"}})", 0, 0},
      {R"({"categories":"all","articles":{}})", 0, 0},
      {R"({"categories":[{"id":"start"}],"articles":"none"})", 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    storeOldCopy();
    http.on(kDocument.toString(), FakeReply::json(200, c.body));
    auto client = makeClient();
    const HelpCenterContent content = drive(client.load());
    EXPECT_EQ(content.categories().size(), c.categories);
    EXPECT_EQ(content.articles().size(), c.articles);
    const auto cached = drive(client.cached());
    ASSERT_TRUE(cached.has_value());
    // The old copy's one article is gone with it.
    EXPECT_EQ(cached->articles().size(), c.articles);
    EXPECT_EQ(cached->categories().size(), c.categories);
  }
}

TEST_F(HelpCenterClientTest, AFailedLoadLeavesTheStoredCopyAlone) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string error;
  };
  const Case kCases[] = {
      {"service unavailable", FakeReply::json(503, "{}"), "Help center request failed (503)."},
      {"redirect not followed", FakeReply::json(302, kDocumentText),
       "Help center request failed (302)."},
      {"JSON but a list", FakeReply::json(200, "[1,2]"), "Help center response was not an object."},
      {"JSON but a text", FakeReply::json(200, R"("help")"),
       "Help center response was not an object."},
      {"network failure", FakeReply::failure("Connection refused: refused"),
       "Connection refused: refused"},
      {"answer past the cap",
       FakeReply::json(200,
                       QByteArray(MarluneApiBuildSettings::compiled().maxAnswerBytes + 1, ' ')),
       "The server's answer is larger than 32 MiB."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    storeOldCopy();
    http.on(kDocument.toString(), c.reply);
    auto client = makeClient();
    const int writesBefore = preferences.writeCount();
    const int documentWritesBefore = preferences.documentWriteCount();
    EXPECT_EQ(driveErrorText(client.load()), c.error);
    EXPECT_EQ(preferences.writeCount(), writesBefore);
    EXPECT_EQ(preferences.documentWriteCount(), documentWritesBefore);
    const auto cached = drive(client.cached());
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->articles().at(0).id(), "old");
  }
}

TEST_F(HelpCenterClientTest, ErrorsOfTheExchangeAndTheBodyPassOnUnwrapped) {
  auto client = makeClient();
  http.on(kDocument.toString(), FakeReply::json(200, "<html>oops</html>"));
  EXPECT_THROW(drive(client.load()), FormatError);
  http.on(kDocument.toString(), FakeReply::failure("Failed host lookup: api.test"));
  EXPECT_THROW(drive(client.load()), HttpTransportError);
  http.on(kDocument.toString(), FakeReply::json(503));
  EXPECT_THROW(drive(client.load()), HelpCenterException);
  EXPECT_EQ(preferences.writeCount(), 0);
  EXPECT_EQ(preferences.documentWriteCount(), 0);
}

TEST_F(HelpCenterClientTest, FifteenSecondsBoundTheWholeRequest) {
  auto client = makeClient();
  // The fake answers all at once after the delay: head and body together.
  http.on(kDocument.toString(), FakeReply::json(200, kDocumentText).after(14999ms));
  EXPECT_EQ(drive(client.load()).articles().size(), 2u);

  drive(HelpCenterStore(preferences, time).save(Json::parse(R"({"articles":[{"id":"old"}]})")));
  http.on(kDocument.toString(), FakeReply::json(200, kDocumentText).after(15001ms));
  const auto started = time.elapsed();
  EXPECT_THROW(drive(client.load()), TimeoutError);
  EXPECT_EQ(time.elapsed() - started, 15000ms);  // raised at 15 s, before the answer
  time.advance(1ms);                             // the abandoned exchange ends; nothing stored
  EXPECT_EQ(drive(client.cached())->articles().at(0).id(), "old");
}

TEST_F(HelpCenterClientTest, CachedReadsTheStoredCopyAndClearsABrokenOne) {
  auto client = makeClient();
  EXPECT_FALSE(drive(client.cached()).has_value());

  // An older build's copy under the settings keys is moved into the file on first use.
  preferences.preload(kContentKey, R"({"support":{"privacy_note":"Stored."}})");
  preferences.preload(kUpdatedAtKey, "2025-12-01T00:00:00.000Z");
  EXPECT_EQ(drive(client.cached())->support().privacyNote(), "Stored.");
  EXPECT_TRUE(preferences.keys().isEmpty());
  EXPECT_EQ(preferences.documentContents().at(kStoredDocument),
            R"({"updated_at":"2025-12-01T00:00:00.000Z","content":)"
            R"({"support":{"privacy_note":"Stored."}}})");
  EXPECT_EQ(drive(client.cached())->support().privacyNote(), "Stored.");

  // Stored text that is not JSON, in the file or in an older build's keys: nothing, and the
  // store is cleared.
  preferences.preloadDocument(kStoredDocument, "{broken");
  EXPECT_FALSE(drive(client.cached()).has_value());
  EXPECT_TRUE(preferences.documents().isEmpty());
  preferences.preload(kContentKey, "{broken");
  preferences.preload(kUpdatedAtKey, "2025-12-01T00:00:00.000Z");
  EXPECT_FALSE(drive(client.cached()).has_value());
  EXPECT_FALSE(preferences.contains(kContentKey));
  EXPECT_FALSE(preferences.contains(kUpdatedAtKey));

  // JSON that is no document reads as nothing but is not a reason to clear.
  for (const char* text : {"[]", "{}", "42", ""}) {
    SCOPED_TRACE(text);
    preferences = MemoryPreferencesStore();
    preferences.preload(kContentKey, text);
    EXPECT_FALSE(drive(client.cached()).has_value());
    EXPECT_TRUE(preferences.contains(kContentKey) ||
                preferences.documentContents().contains(kStoredDocument));
  }
  // A value of another type under the key is not a stored document either.
  preferences = MemoryPreferencesStore();
  preferences.preload(kContentKey, 7);
  EXPECT_FALSE(drive(client.cached()).has_value());
}

// A help document holding `lists` nested lists, and the deepest such text the reader accepts.
QByteArray nestedDocument(int lists) {
  return R"({"articles":[],"x":)" + QByteArray(lists, '[') + QByteArray(lists, ']') + '}';
}
int deepestAcceptedArticle() {
  int lists = 1;
  for (;; ++lists) {
    try {
      common::parseJson(nestedDocument(lists + 1));
    } catch (const FormatError&) {
      return lists;
    }
  }
}

// What a load accepts, the cache reads back; a load that could not be kept is refused instead.
TEST_F(HelpCenterClientTest, ADocumentAtTheReadersDepthLimitIsReadBackOrRefused) {
  const int deepest = deepestAcceptedArticle();
  for (const int lists : {deepest - 1, deepest}) {
    SCOPED_TRACE(lists);
    preferences = MemoryPreferencesStore();
    http.on(kDocument.toString(), FakeReply::json(200, nestedDocument(lists)));
    auto client = makeClient();
    bool loaded = true;
    try {
      drive(client.load());
    } catch (const FormatError&) {
      loaded = false;
    }
    if (loaded) {
      EXPECT_TRUE(drive(client.cached()).has_value());
    } else {
      EXPECT_FALSE(preferences.documentContents().contains(kStoredDocument));
    }
    EXPECT_TRUE(loaded || lists == deepest);
  }
}

TEST_F(HelpCenterClientTest, SavingAnEmptyDocumentClearsTheStore) {
  HelpCenterStore store(preferences, time);
  drive(store.save(common::parseJson(QByteArray(R"({"a":1})"))));
  EXPECT_THAT(preferences.documents(), ElementsAre(kStoredDocument));
  drive(store.save(Json::object()));
  EXPECT_TRUE(preferences.documents().isEmpty());
  // An older build's keys go with it.
  preferences.preload(kContentKey, R"({"a":1})");
  preferences.preload(kUpdatedAtKey, "2025-12-01T00:00:00.000Z");
  drive(store.clear());
  EXPECT_TRUE(preferences.keys().isEmpty());
}

TEST_F(HelpCenterClientTest, AClosedClientRefusesToLoad) {
  http.on(kDocument.toString(), FakeReply::json(200, kDocumentText));
  auto client = makeClient();
  client.close();
  EXPECT_THROW(drive(client.load()), StateError);
  EXPECT_TRUE(http.requests().empty());
}

// The class of closes while a load is in flight (a local reset closes the client before it
// wipes the stores): a document that arrives or is read after the close is still given to the
// caller, and never stored over the wiped copy.
TEST(HelpCenterClientCloseTest, ALoadThatEndsAfterTheCloseStoresNothing) {
  enum class ClosedAt { never, whileAsked, whileRead };
  struct Case {
    const char* name;
    ClosedAt closedAt;
    bool stored;
  };
  const Case cases[] = {
      {"open throughout", ClosedAt::never, true},
      {"closed while the request waits for its answer", ClosedAt::whileAsked, false},
      {"closed while the document is read on the worker", ClosedAt::whileRead, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    FakeHttpTransport http{&time};
    MemoryPreferencesStore preferences;
    testing_support::HeldWorker worker;
    http.on(kDocument.toString(), FakeReply::json(200, kDocumentText).after(1s));
    HelpCenterClient client(testMetadata(), http, time, worker, HelpCenterStore(preferences, time),
                            kDocument);
    auto loaded = std::make_shared<testing_support::RunSyncState<HelpCenterContent>>();
    testing_support::runSyncDriver(client.load(), loaded);
    if (c.closedAt == ClosedAt::whileAsked) client.close();
    time.advance(1s);
    ASSERT_EQ(worker.held(), 1u);
    if (c.closedAt == ClosedAt::whileRead) client.close();
    worker.runAll();
    ASSERT_TRUE(loaded->done);
    ASSERT_FALSE(loaded->error);
    EXPECT_EQ(loaded->value->articles().size(), 2u);
    EXPECT_EQ(preferences.documentContents().contains(kStoredDocument), c.stored);
  }
}

TEST(HelpCenterClientUrlTest, TheDocumentLivesOnThePrimaryApiHost) {
  EXPECT_EQ(HelpCenterClient::contentUriFor(QUrl("https://api.example.com:8443/api/v1/")),
            QUrl("https://api.example.com:8443/help-center/mobile-help-center.en.json"));
  const QUrl primary(MarluneApiBuildSettings::compiled().primaryBaseUrl);
  const QUrl builtIn = HelpCenterClient::defaultContentUri();
  EXPECT_EQ(builtIn.scheme(), primary.scheme());
  EXPECT_EQ(builtIn.host(), primary.host());
  EXPECT_EQ(builtIn.port(), primary.port());
  EXPECT_EQ(builtIn.path(), "/help-center/mobile-help-center.en.json");
}

TEST(HelpCenterClientWireTest, TheServerSeesOneBareGet) {
  FakeHttpServer server;
  server.on("GET", "/help-center/mobile-help-center.en.json", FakeResponse(200, kDocumentText));
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport transport(timers);
  MemoryPreferencesStore preferences;
  testing_support::InlineWorker worker;
  HelpCenterClient client(testMetadata(), transport, timers, worker,
                          HelpCenterStore(preferences, clock),
                          HelpCenterClient::contentUriFor(QUrl(server.baseUrl("/api/v1"))));
  EXPECT_EQ(runSync(client.load()).categories().at(0).title(), "Connecting");

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.path, "/help-center/mobile-help-center.en.json");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), MarluneUserAgent::build(testMetadata()).toStdString());
  for (const auto& [name, value] : seen.headers) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(QString::fromStdString(name).startsWith("X-", Qt::CaseInsensitive));
    EXPECT_NE(QString::fromStdString(name).toLower(), "authorization");
  }
}

// Answers every request with a head and the start of a body, then falls silent; counts the
// connections the client still holds open.
class StallingServer {
 public:
  StallingServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      ++open_;
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { --open_; });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        ++answered_;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: 1000\r\n\r\n{\"title\":");
        socket->flush();
      });
    });
  }
  QUrl baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server_.serverPort()));
  }
  int answered() const { return answered_; }
  int open() const { return open_; }

 private:
  QTcpServer server_;
  int answered_ = 0;
  int open_ = 0;
};

TEST(HelpCenterClientWireTest, ATimedOutLoadGivesUpItsConnection) {
  StallingServer server;
  VirtualTime time;  // the limit passes at once; the sockets are real
  platform::QtHttpTransport transport(time);
  MemoryPreferencesStore preferences;
  testing_support::InlineWorker worker;
  HelpCenterClient client(testMetadata(), transport, time, worker,
                          HelpCenterStore(preferences, time),
                          HelpCenterClient::contentUriFor(server.baseUrl()));
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    auto load = client.load();
    ASSERT_TRUE(testing_support::spinUntil([&] { return server.answered() == i; }, 3s));
    testing_support::spinUntil([] { return false; }, 50ms);  // the client reads the head
    time.advance(HelpCenterClient::kRequestLimit);
    EXPECT_THROW(runSync(std::move(load), 2s), TimeoutError);
  }
  EXPECT_TRUE(testing_support::spinUntil([&] { return server.open() == 0; }, 3s))
      << server.open() << " connections still open";
}

}  // namespace
