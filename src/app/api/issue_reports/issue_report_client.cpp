// Building and posting an issue report.
#include "app/api/issue_reports/issue_report_client.h"

#include "app/api/control_plane/json.h"
#include "app/api/issue_reports/issue_report_sanitizer.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_idempotency_key.h"

IssueReportResult IssueReportResult::fromJson(const Json& object) {
  return IssueReportResult(control_plane::readString(object, "id").value_or(QString()));
}

IssueReportClient::IssueReportClient(MarluneApiClient& api, const platform::Clock& clock)
    : api_(api), clock_(clock) {}

namespace {

// Email and description always (trimmed), subject, category and severity when not blank, the
// sanitized logs when not blank, the metadata when not empty; in this order.
Json reportBody(const IssueReportClient::Submission& submission) {
  Json out = Json::object();
  out["email"] = submission.email.trimmed();
  out["description"] = submission.description.trimmed();
  const auto putIfPresent = [&out](const char* key, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty()) out[key] = trimmed;
  };
  putIfPresent("subject", submission.subject);
  putIfPresent("category", submission.category);
  putIfPresent("severity", submission.severity);
  if (!submission.logs.trimmed().isEmpty()) {
    out["logs"] = IssueReportSanitizer::sanitize(submission.logs);
  }
  if (submission.metadata.is_object() && !submission.metadata.empty()) {
    out["metadata"] = submission.metadata;
  }
  return out;
}

}  // namespace

QCoro::Task<IssueReportResult> IssueReportClient::submit(Submission submission) {
  MarluneHeaderMap headers;
  if (submission.identity) headers = submission.identity->toHeaders();
  // One key per report: every failover attempt of it carries the same one.
  headers.set(QStringLiteral("X-Idempotency-Key"),
              MarluneIdempotencyKey::create(QStringLiteral("issue-report"), clock_));
  const std::optional<Json> payload = reportBody(submission);
  const QString path = QStringLiteral("/issue-reports");
  const MarluneApiResponse response = co_await api_.postJson(path, payload, headers);

  // The report was accepted: an answer without a readable object must not make the user send
  // it again, so it reads as a report without an id.
  Json answer = Json::object();
  try {
    Json decoded = response.json();
    if (decoded.is_object()) answer = std::move(decoded);
  } catch (const std::exception&) {
    // Not JSON (or not readable as JSON): still sent.
  }
  co_return IssueReportResult::fromJson(control_plane::dataMap(answer));
}
