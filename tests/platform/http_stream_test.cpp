// The Qt streaming transport against a local streaming server: bodies streamed both ways, each
// limit, and a close that drops the connection however far the exchange got.
#include "platform/http_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/clock.h"
#include "support/run_sync.h"
#include "support/streaming_http_server.h"
#include "support/virtual_time.h"

using platform::HttpStream;
using platform::HttpStreamLimits;
using platform::HttpStreamRequest;
using platform::HttpTransportError;
using platform::QtHttpStreamClient;
using platform::QtTimers;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::spinUntil;

using namespace std::chrono_literals;

namespace {

constexpr HttpStreamLimits kShortLimits{2s, 2s, 2s};

class HttpStreamTest : public ::testing::Test {
 protected:
  HttpStreamRequest get(const QString& pathAndQuery) {
    HttpStreamRequest r;
    r.url = server.url(pathAndQuery);
    return r;
  }
  HttpStreamRequest post(qint64 length) {
    HttpStreamRequest r;
    r.method = "POST";
    r.url = server.url(QStringLiteral("/__up"));
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.bodyLength = length;
    return r;
  }
  std::unique_ptr<HttpStream> open(HttpStreamRequest request) {
    return runSync(client->open(std::move(request)));
  }
  // The bytes of the body as the upload server checks them.
  static QByteArray pattern(qint64 size) {
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) out[i] = static_cast<char>((i % 65536) % 251);
    return out;
  }
  bool serverSawHangUp(const std::string& path) { return server.sawHangUp(path); }

  void TearDown() override {
    // Closed managers go on the next turn of the event loop; let them, so the server is not
    // left waiting on their connections.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  StreamingHttpServer server;
  QtTimers timers;
  std::unique_ptr<QtHttpStreamClient> client =
      std::make_unique<QtHttpStreamClient>(timers, kShortLimits);
};

TEST_F(HttpStreamTest, DownloadArrivesInChunksWithTheRequestHeaders) {
  constexpr qint64 kBytes = 3 * 1024 * 1024 + 17;
  auto request = get(QStringLiteral("/__down?bytes=%1").arg(kBytes));
  request.headers = {{"cache-control", "no-store"}};
  auto stream = open(request);
  const auto head = runSync(stream->response());
  EXPECT_EQ(head.statusCode, 200);
  EXPECT_EQ(head.url, request.url);

  qint64 total = 0;
  qint64 largest = 0;
  bool allX = true;
  while (auto chunk = runSync(stream->readChunk())) {
    total += chunk->size();
    largest = std::max<qint64>(largest, chunk->size());
    allX = allX && chunk->count('x') == chunk->size();
  }
  EXPECT_EQ(total, kBytes);
  EXPECT_EQ(stream->bytesReceived(), kBytes);
  // However fast the socket, progress comes in pieces of at most 64 KiB.
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, 64 * 1024);
  EXPECT_TRUE(allX);
  EXPECT_EQ(runSync(stream->readChunk()), std::nullopt);  // the end stays the end

  const auto seen = server.transfersTo("/__down").at(0);
  EXPECT_EQ(seen.query, "bytes=3145745");
  EXPECT_EQ(seen.header("cache-control"), "no-store");
  EXPECT_TRUE(seen.finished);
}

TEST_F(HttpStreamTest, UploadIsStreamedAsWrittenAndFlushWaitsForTheSocket) {
  constexpr qint64 kBytes = 4 * 1024 * 1024;
  constexpr qint64 kPiece = 256 * 1024;
  const QByteArray body = pattern(kBytes);
  auto stream = open(post(kBytes));

  for (qint64 at = 0; at < kBytes; at += kPiece) {
    stream->write(body.mid(at, kPiece));
    runSync(stream->flush());
    EXPECT_GE(stream->bytesSent(), at + kPiece);
    if (at == 0) {
      // Nothing more is written yet, so the server can only have these bytes if the body is
      // sent as it is written rather than gathered first.
      EXPECT_TRUE(spinUntil([&] { return server.uploadedBytes() >= kPiece; }, 3s));
    }
  }
  const auto head = runSync(stream->response());
  EXPECT_EQ(head.statusCode, 200);
  EXPECT_EQ(runSync(stream->readAll()), "ok");

  const auto seen = server.transfersTo("/__up").at(0);
  EXPECT_EQ(seen.bytes, kBytes);
  EXPECT_TRUE(seen.finished);
  EXPECT_TRUE(seen.patternOk);
  EXPECT_EQ(seen.header("Content-Length"), "4194304");
  EXPECT_EQ(seen.header("Content-Type"), "application/octet-stream");
}

TEST_F(HttpStreamTest, ErrorStatusesAreAnswersNotFailures) {
  for (int status : {404, 500, 503}) {
    SCOPED_TRACE(status);
    server.script([status](StreamingScript& s) { s.downloadStatus = status; });
    auto stream = open(get(QStringLiteral("/__down?bytes=10")));
    EXPECT_EQ(runSync(stream->response()).statusCode, status);
    EXPECT_EQ(runSync(stream->readAll()), QByteArray("status ") + QByteArray::number(status));
  }
}

TEST_F(HttpStreamTest, MisuseOfTheRequestBodyIsRefused) {
  auto bodyless = open(get(QStringLiteral("/__down?bytes=0")));
  EXPECT_THROW(bodyless->write("a"), StateError);

  auto stream = open(post(4));
  stream->write("abc");
  EXPECT_THROW(stream->write("de"), StateError);
  EXPECT_THAT(runSyncErrorText(stream->response()), HasSubstr("incomplete"));
}

TEST_F(HttpStreamTest, ClosingMidDownloadDropsTheConnectionAndFailsThePendingRead) {
  server.script([](StreamingScript& s) { s.chunkPause = 2ms; });
  auto stream = open(get(QStringLiteral("/__down?bytes=100000000")));
  runSync(stream->response());
  ASSERT_TRUE(runSync(stream->readChunk()).has_value());

  // The close comes from the event loop while the reads go on, as a stop button would.
  timers.singleShot(20ms, [&] { stream->close(); });
  std::string error;
  while (error.empty()) {
    error = runSyncErrorText(stream->readChunk());
    ASSERT_LT(stream->bytesReceived(), 100000000);
  }
  EXPECT_EQ(error, "Operation canceled");
  EXPECT_TRUE(serverSawHangUp("/__down"));
  EXPECT_LT(server.transfersTo("/__down").at(0).bytes, 100000000);
  // Every later operation fails the same way.
  EXPECT_THROW(runSync(stream->readAll()), HttpTransportError);
}

TEST_F(HttpStreamTest, ClosingTheClientClosesEveryStreamAndRefusesNewOnes) {
  server.script([](StreamingScript& s) { s.stallDownloadBody = true; });
  auto stream = open(get(QStringLiteral("/__down?bytes=1000")));
  runSync(stream->response());

  timers.singleShot(20ms, [&] { client->close(); });
  EXPECT_THROW(runSync(stream->readChunk()), HttpTransportError);
  EXPECT_TRUE(client->isClosed());
  EXPECT_TRUE(serverSawHangUp("/__down"));
  EXPECT_THROW(runSync(client->open(get(QStringLiteral("/__down?bytes=0")))), StateError);
}

// Records how a wait ended: "" for a chunk or the end, else the error text.
QCoro::Task<> recordRead(HttpStream& stream, std::shared_ptr<std::vector<std::string>> ends) {
  std::string end;
  try {
    co_await stream.readChunk();
  } catch (const std::exception& e) {
    end = e.what();
  }
  ends->push_back(end);
}

TEST_F(HttpStreamTest, EveryPendingWaitIsWokenNotOnlyTheLastOne) {
  server.script([](StreamingScript& s) { s.stallDownloadBody = true; });
  auto stream = open(get(QStringLiteral("/__down?bytes=1000")));
  runSync(stream->response());

  auto ends = std::make_shared<std::vector<std::string>>();
  recordRead(*stream, ends);
  recordRead(*stream, ends);
  stream->close();
  ASSERT_TRUE(spinUntil([&] { return ends->size() == 2; }, 3s)) << ends->size() << " woken";
  EXPECT_THAT(*ends, ::testing::Each(std::string("Operation canceled")));
  server.release();
}

TEST_F(HttpStreamTest, ClosingTheClientWhileAFlushWaitsFailsTheFlushAtOnce) {
  // Limits far off, so only the close can end the wait.
  client = std::make_unique<QtHttpStreamClient>(timers, HttpStreamLimits{20s, 20s, 20s});
  server.script([](StreamingScript& s) { s.stallUploadBody = true; });
  // More than the loopback socket buffers hold, so the flush cannot complete.
  constexpr qint64 kBytes = 64 * 1024 * 1024;
  auto stream = open(post(kBytes));
  stream->write(QByteArray(kBytes, 'a'));
  timers.singleShot(100ms, [&] { client->close(); });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runSyncErrorText(stream->flush(), 10s), "Operation canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_THROW(stream->write("a"), HttpTransportError);
  server.release();
  EXPECT_TRUE(serverSawHangUp("/__up"));
  EXPECT_LT(server.transfersTo("/__up").at(0).bytes, kBytes);
}

TEST_F(HttpStreamTest, DroppingAStreamMidTransferDropsItsConnection) {
  server.script([](StreamingScript& s) { s.chunkPause = 2ms; });
  auto stream = open(get(QStringLiteral("/__down?bytes=100000000")));
  runSync(stream->response());
  stream.reset();
  EXPECT_TRUE(serverSawHangUp("/__down"));
}

TEST_F(HttpStreamTest, EachLimitFailsWithATimeoutAndDropsTheConnection) {
  // The open limit stays long, so a busy machine cannot make it the one that passes first.
  client = std::make_unique<QtHttpStreamClient>(timers, HttpStreamLimits{20s, 150ms, 150ms});

  {
    SCOPED_TRACE("no body byte after the head");
    server.script([](StreamingScript& s) { s.stallDownloadBody = true; });
    auto stream = open(get(QStringLiteral("/__down?bytes=1000")));
    runSync(stream->response());
    EXPECT_THAT(runSyncErrorText(stream->readChunk()), StartsWith("TimeoutError after"));
    EXPECT_TRUE(serverSawHangUp("/__down"));
    EXPECT_THROW(runSync(stream->readChunk()), TimeoutError);
  }
  {
    SCOPED_TRACE("no response head");
    server.script([](StreamingScript& s) {
      s.stallDownloadBody = false;
      s.headDelay = 600ms;
    });
    auto stream = open(get(QStringLiteral("/__down?bytes=1000")));
    EXPECT_THAT(runSyncErrorText(stream->response()), HasSubstr("response from"));
  }
  {
    SCOPED_TRACE("the server stops reading the upload");
    server.script([](StreamingScript& s) {
      s.headDelay = 0ms;
      s.stallUploadBody = true;
    });
    // More than the loopback socket buffers hold, so the last flush cannot complete.
    constexpr qint64 kBytes = 64 * 1024 * 1024;
    auto stream = open(post(kBytes));
    stream->write(QByteArray(kBytes, 'a'));
    EXPECT_THAT(runSyncErrorText(stream->flush()), HasSubstr("flushing the body"));
  }
}

TEST_F(HttpStreamTest, OpeningIsBoundedByTheOpenLimit) {
  VirtualTime time;
  QtHttpStreamClient virtualClient(time, HttpStreamLimits{6s, 18s, 18s});
  auto opening = virtualClient.open(get(QStringLiteral("/__down?bytes=0")));
  // The limit passes before the event loop has had a chance to connect.
  std::exception_ptr error;
  auto waiter = [](QCoro::Task<std::unique_ptr<HttpStream>> task,
                   std::exception_ptr& out) -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (...) {
      out = std::current_exception();
    }
  };
  auto done = waiter(std::move(opening), error);
  time.advance(5999ms);
  EXPECT_FALSE(error);
  time.advance(1ms);
  runSync(std::move(done));
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutError& e) {
    EXPECT_EQ(e.limit(), 6s);
    EXPECT_THAT(e.what(), HasSubstr("opening http://127.0.0.1"));
  }
}

TEST(HttpStreamFailureTest, ARefusedConnectionIsATransportError) {
  QtTimers timers;
  QtHttpStreamClient client(timers, kShortLimits);
  int port = 0;
  {
    StreamingHttpServer gone;  // a port that was just free and now has no listener
    port = gone.port();
  }
  HttpStreamRequest request;
  request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/__down?bytes=0").arg(port));
  EXPECT_THAT(runSyncErrorText(client.open(request)), StartsWith("Connection refused"));
}

}  // namespace
