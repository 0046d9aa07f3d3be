// Identity headers of a request.
#include "app/api/marlune_api_identity.h"

namespace {

// The trimmed value, or nothing when it is absent or blank.
std::optional<QString> usable(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  QString trimmed = value->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

MarluneHeaderMap MarluneApiIdentity::toHeaders() const {
  MarluneHeaderMap headers;
  if (const auto token = usable(authToken_)) {
    headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  }
  if (const auto credential = usable(deviceCredential_)) {
    headers.set(QStringLiteral("X-Device-Credential"), *credential);
  }
  return headers;
}

bool MarluneApiIdentity::isPresent() const {
  return usable(authToken_).has_value() || usable(deviceCredential_).has_value();
}
