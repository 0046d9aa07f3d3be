// One answer of the backend as the API callers see it, and the error raised for every answer
// with status 400 or above.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include "common/errors.h"
#include "common/json_fwd.h"

class MarluneApiResponse {
 public:
  MarluneApiResponse(int statusCode, QString body, QUrl uri, QStringList sentSecrets = {})
      : statusCode_(statusCode),
        body_(std::move(body)),
        uri_(std::move(uri)),
        sentSecrets_(std::move(sentSecrets)) {}

  int statusCode() const { return statusCode_; }
  const QString& body() const { return body_; }
  // The URL that was requested, with its query.
  const QUrl& uri() const { return uri_; }

  // The secret values the request carried (tokens, credentials, keys), so a log line that
  // shows an error body can keep an echo of them out.
  const QStringList& sentSecrets() const { return sentSecrets_; }

  // The body decoded as JSON: null when it is empty or white space only; FormatError when it is
  // not JSON.
  Json json() const;

 private:
  int statusCode_;
  QString body_;
  QUrl uri_;
  QStringList sentSecrets_;
};

// Carries the whole response so callers can read the server's error body. Text form:
// "MarluneApiException(statusCode: 404, uri: https://host/api/v1/path)".
class MarluneApiException : public Error {
 public:
  explicit MarluneApiException(MarluneApiResponse response);
  const MarluneApiResponse& response() const { return response_; }

 private:
  MarluneApiResponse response_;
};
