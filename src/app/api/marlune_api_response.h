// One answer of the backend as the API callers see it, and the error raised for every answer
// with status 400 or above.
#pragma once

#include <QString>
#include <QUrl>

#include "common/errors.h"
#include "common/json_fwd.h"

class MarluneApiResponse {
 public:
  MarluneApiResponse(int statusCode, QString body, QUrl uri)
      : statusCode_(statusCode), body_(std::move(body)), uri_(std::move(uri)) {}

  int statusCode() const { return statusCode_; }
  const QString& body() const { return body_; }
  // The URL that was requested, with its query.
  const QUrl& uri() const { return uri_; }

  // The body decoded as JSON: null when it is empty or white space only; FormatError when it is
  // not JSON.
  Json json() const;

 private:
  int statusCode_;
  QString body_;
  QUrl uri_;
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
