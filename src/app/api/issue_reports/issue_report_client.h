// Sends a problem report to support: the form's fields, sanitized logs and a metadata object,
// posted with an idempotency key so it may move on to the next base URL.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "app/api/marlune_answer_rule.h"
#include "app/api/marlune_api_identity.h"
#include "common/json.h"

class MarluneApiClient;

namespace platform {
class Clock;
}

// The backend's answer to a report: its id, "" when it gave none.
class IssueReportResult {
 public:
  explicit IssueReportResult(QString id) : id_(std::move(id)) {}

  // `id` read leniently, else "".
  static IssueReportResult fromJson(const Json& object);

  const QString& id() const { return id_; }

 private:
  QString id_;
};

class IssueReportClient {
 public:
  // A report is taken on a 2xx with nothing, or with an object whose "data", when there is one,
  // is an object whose "id", when there is one, is a text or a number: a redirect, a page or
  // any other body means the report never reached support.
  static const MarluneAnswerRule kReportAnswer;

  // The fields of one report.
  struct Submission {
    QString email;
    QString description;
    QString subject;
    QString category;
    QString severity;
    QString logs;
    Json metadata = Json::object();
    std::optional<MarluneApiIdentity> identity;
  };

  // Both must outlive the client and its reports in flight; `clock` stamps idempotency keys.
  IssueReportClient(MarluneApiClient& api, const platform::Clock& clock);

  // POST "/issue-reports". Raises what the API client raises (MarluneApiException for status 400
  // and above, time-outs, network errors), and FormatError for an answer kReportAnswer does not
  // take. An accepted report without an id succeeds with the id "".
  QCoro::Task<IssueReportResult> submit(Submission submission);

 private:
  MarluneApiClient& api_;
  const platform::Clock& clock_;
};
