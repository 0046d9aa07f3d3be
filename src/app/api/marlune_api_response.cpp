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
  const QByteArray bytes = body_.toUtf8();
  try {
    return common::parseJsonWithDepthLimit(bytes);
  } catch (const Json::parse_error& e) {
    // The parser's own text quotes the token it stopped in, which in a cut-off answer can be
    // part of a token or credential; only the position is kept.
    throw FormatError(QStringLiteral("The response body is not valid JSON (at byte %1).")
                          .arg(static_cast<qulonglong>(e.byte)));
  } catch (const Json::out_of_range&) {
    throw FormatError(QStringLiteral("The response body is not valid JSON (a number too large)."));
  }
}

MarluneApiException::MarluneApiException(MarluneApiResponse response)
    : Error(errorText(response)), response_(std::move(response)) {}
