// Decoding answers and the text form of the API error.
#include "app/api/marlune_api_response.h"

#include "common/json.h"

namespace {

// User information in a base URL is a credential; it never goes into an error text.
QString errorText(const MarluneApiResponse& response) {
  return QStringLiteral("MarluneApiException(statusCode: %1, uri: %2)")
      .arg(response.statusCode())
      .arg(response.uri().toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded));
}

}  // namespace

Json MarluneApiResponse::json() const {
  if (body_.trimmed().isEmpty()) return Json();
  return common::parseJson(body_);
}

MarluneApiException::MarluneApiException(MarluneApiResponse response)
    : Error(errorText(response)), response_(std::move(response)) {}
