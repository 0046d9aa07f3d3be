// User-facing error texts for the backend and the native bridge.
#include "app/home/friendly_api_error.h"

#include "app/api/control_plane/json.h"
#include "app/api/marlune_api_response.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/async.h"

namespace home {
namespace {

// A plain-text error body is cut here so a whole error page never fills the message bar.
constexpr qsizetype kMaxPlainBodyCharacters = 240;

using control_plane::field;
using control_plane::readString;

QString requestFailed(int statusCode) {
  return QStringLiteral("Request failed (%1).").arg(statusCode);
}

// The first non-blank message of a validation error map {"field": ["text", ...] or "text"},
// untrimmed.
std::optional<QString> firstValidationError(const Json& body) {
  const Json& errors = field(body, "errors");
  if (!errors.is_object()) return std::nullopt;
  for (const auto& [name, value] : errors.items()) {
    const Json* candidate = &value;
    if (value.is_array()) {
      if (value.empty()) continue;
      candidate = &value.front();
    }
    if (auto text = common::jsonString(*candidate); text && !text->trimmed().isEmpty()) {
      return text;
    }
  }
  return std::nullopt;
}

QString fromJsonBody(const Json& body, int statusCode) {
  if (!body.is_object()) return requestFailed(statusCode);
  const Json& error = field(body, "error");
  if (auto text = readString(body, "message")) return *text;
  if (auto text = readString(body, "detail")) return *text;
  if (auto text = readString(error, "message")) return *text;
  if (auto text = readString(error, "detail")) return *text;
  if (auto text = firstValidationError(body)) return *text;
  if (auto text = readString(error, "code")) return *text;
  return requestFailed(statusCode);
}

QString fromPlainBody(const QString& body, int statusCode) {
  // Twice the characters in UTF-16 units hold them even when all are surrogate pairs; the
  // rest of a large body is never copied.
  const QString text = common::simplifiedPrefix(body, 2 * kMaxPlainBodyCharacters + 1).text;
  if (text.isEmpty()) return requestFailed(statusCode);
  // Counted in characters, so a cut never splits a character in two.
  const QList<uint> characters = text.toUcs4();
  if (characters.size() <= kMaxPlainBodyCharacters) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                           kMaxPlainBodyCharacters) +
         QStringLiteral("...");
}

QString fromApiException(const MarluneApiException& error) {
  const MarluneApiResponse& response = error.response();
  Json body;
  try {
    body = response.json();
  } catch (const FormatError&) {
    return fromPlainBody(response.body(), response.statusCode());
  }
  return fromJsonBody(body, response.statusCode());
}

}  // namespace

QString friendlyApiError(const std::exception& error) {
  if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
    return platform->message().isEmpty() ? platform->text() : platform->message();
  }
  if (const auto* api = dynamic_cast<const MarluneApiException*>(&error)) {
    return fromApiException(*api);
  }
  return QString::fromUtf8(error.what());
}

QString friendlyApiError(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return friendlyApiError(e);
  } catch (...) {
  }
  return platform::errorText(error);
}

}  // namespace home
