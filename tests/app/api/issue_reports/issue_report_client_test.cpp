// Issue reports against the fake backend: the body and headers the server sees, answers that
// count as sent, errors, and the idempotency key that lets a report move to the next base URL.
#include "app/api/issue_reports/issue_report_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_response.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "support/client_metadata.h"
#include "support/fake_http_server.h"
#include "support/run_sync.h"

using ::testing::StartsWith;
using namespace std::chrono_literals;

namespace {

class IssueReportClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<MarluneApiClient> api(const QStringList& basePaths = {"/api/v1"}) {
    QList<QUrl> bases;
    for (const QString& path : basePaths) bases.append(QUrl(server.baseUrl(path)));
    return std::make_unique<MarluneApiClient>(
        MarluneApiConfig(bases.first(), bases.mid(1)), [](const QString&, const QString&) {},
        testMetadata(), transport);
  }

  IssueReportResult submit(MarluneApiClient& client, IssueReportClient::Submission submission) {
    IssueReportClient reports(client, clock);
    return runSync(reports.submit(std::move(submission)));
  }

  FakeHttpServer server;
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport transport{timers};
};

TEST_F(IssueReportClientTest, AFullReportAsTheServerSeesIt) {
  server.on("POST", "/api/v1/issue-reports", FakeResponse(201, R"({"data":{"id":" r-1 "}})"));
  auto client = api();
  IssueReportClient::Submission s;
  s.email = QStringLiteral("  user@example.com ");
  s.description = QStringLiteral("\tIt drops every hour.\n");
  s.subject = QStringLiteral(" Drops ");
  s.category = QStringLiteral(" connection");
  s.severity = QStringLiteral("high ");
  s.logs = QStringLiteral("  connect ok\n  token=abc123\n");
  s.metadata = common::parseJson(QByteArray(R"({"app_version":"1.4.0","counts":{"opens":3}})"));
  s.identity = MarluneApiIdentity(QStringLiteral(" account-token "), QStringLiteral("device-cred"));

  EXPECT_EQ(submit(*client, s).id(), "r-1");

  const auto seen = server.requestsTo("/api/v1/issue-reports").at(0);
  EXPECT_EQ(seen.method, "POST");
  // Key order as documented; the logs sanitized but not trimmed.
  EXPECT_EQ(
      seen.body,
      R"({"email":"user@example.com","description":"It drops every hour.","subject":"Drops",)"
      R"("category":"connection","severity":"high","logs":"  connect ok\n  token=[redacted]\n",)"
      R"("metadata":{"app_version":"1.4.0","counts":{"opens":3}}})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("Authorization"), "Bearer account-token");
  EXPECT_EQ(seen.header("X-Device-Credential"), "device-cred");
  EXPECT_THAT(seen.header("X-Idempotency-Key"), StartsWith("issue-report-"));
}

TEST_F(IssueReportClientTest, BlankOptionalFieldsAreLeftOut) {
  server.on("POST", "/api/v1/issue-reports", FakeResponse(200, R"({"id":42})"));
  auto client = api();
  IssueReportClient::Submission s;
  s.description = QStringLiteral("Slow.");
  s.subject = QStringLiteral("   ");
  s.category = QStringLiteral("");
  s.severity = QStringLiteral("\t");
  s.logs = QStringLiteral(" \n ");
  s.identity = MarluneApiIdentity(QStringLiteral("  "), std::nullopt);

  EXPECT_EQ(submit(*client, s).id(), "42");
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.body, R"({"email":"","description":"Slow."})");
  EXPECT_FALSE(seen.hasHeader("Authorization"));
  EXPECT_FALSE(seen.hasHeader("X-Device-Credential"));
  EXPECT_TRUE(seen.hasHeader("X-Idempotency-Key"));
}

// An accepted report without an id counts as sent, with the id "". A page, a list or a redirect
// says nothing of the report having reached support: the form keeps it for another try.
TEST_F(IssueReportClientTest, OnlyAReportAnswerCountsAsSentWithOrWithoutAnId) {
  struct Case {
    const char* name;
    FakeResponse answer;
    bool sent;
  };
  FakeResponse redirect(302, "");
  redirect.headers = {{"Location", "/login"}};
  const Case kCases[] = {
      {"empty body", FakeResponse(204, ""), true},
      {"no id", FakeResponse(201, R"({"data":{"status":"queued"}})"), true},
      {"blank id", FakeResponse(201, R"({"id":"  "})"), true},
      {"not JSON", FakeResponse(200, "<html>thanks</html>"), false},
      {"JSON list", FakeResponse(201, "[1,2]"), false},
      {"data null", FakeResponse(200, R"({"data":null})"), false},
      {"redirect", redirect, false},
  };
  auto client = api();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/api/v1/issue-reports", c.answer);
    IssueReportClient::Submission s;
    s.description = QStringLiteral("x");
    if (c.sent) {
      EXPECT_EQ(submit(*client, s).id(), "");
    } else {
      EXPECT_NE(runSyncErrorText(IssueReportClient(*client, clock).submit(s)), "");
    }
  }
}

TEST_F(IssueReportClientTest, ARejectedReportRaisesTheApiError) {
  server.on("POST", "/api/v1/issue-reports", FakeResponse(422, R"({"error":"email"})"));
  auto client = api();
  IssueReportClient reports(*client, clock);
  const auto error = runSyncError(reports.submit({}));
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const MarluneApiException& e) {
    EXPECT_EQ(e.response().statusCode(), 422);
    EXPECT_EQ(e.response().body(), R"({"error":"email"})");
  }
}

TEST_F(IssueReportClientTest, TheKeyMovesWithTheReportToTheNextBaseUrlAndIsNewPerReport) {
  server.on("POST", "/a/issue-reports", FakeResponse(503, "{}"));
  server.on("POST", "/b/issue-reports", FakeResponse(201, R"({"id":"from-b"})"));
  auto client = api({"/a", "/b"});
  IssueReportClient::Submission s;
  s.description = QStringLiteral("x");

  EXPECT_EQ(submit(*client, s).id(), "from-b");
  const auto first = server.requestsTo("/a/issue-reports").at(0).header("X-Idempotency-Key");
  EXPECT_EQ(server.requestsTo("/b/issue-reports").at(0).header("X-Idempotency-Key"), first);

  submit(*client, s);
  EXPECT_NE(server.requestsTo("/b/issue-reports").at(1).header("X-Idempotency-Key"), first);
}

}  // namespace
