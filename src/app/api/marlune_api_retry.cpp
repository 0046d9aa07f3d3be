// The retry rule.
#include "app/api/marlune_api_retry.h"

bool MarluneApiRetry::canRetry(const QString& method, const MarluneHeaderMap& headers) {
  // Upper-casing first makes "get" qualify too; the key header's value is never looked at.
  if (method.toUpper() == u"GET") return true;
  for (const auto& [name, value] : headers) {
    if (name.compare(u"x-idempotency-key", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}
