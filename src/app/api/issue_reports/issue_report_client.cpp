// Building and posting an issue report.
#include "app/api/issue_reports/issue_report_client.h"

#include "app/api/control_plane/json.h"
#include "app/api/issue_reports/issue_report_sanitizer.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_idempotency_key.h"

namespace {

bool holdsReportOrNothing(const Json& answer) {
  const auto data = answer.find("data");
  if (data != answer.end() && !data->is_object()) return false;
  const Json& id = control_plane::field(control_plane::dataMap(answer), "id");
  return id.is_null() || id.is_string() || id.is_number();
}

}  // namespace

const MarluneAnswerRule IssueReportClient::kReportAnswer{
    "The server did not confirm the report. It was not sent.",
    MarluneAnswerRule::Body::emptyOrObject, &holdsReportOrNothing};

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

  // Only a success answer says the report arrived; anything else keeps the form for another try.
  co_return IssueReportResult::fromJson(control_plane::dataMap(kReportAnswer.read(response)));
}
