// Which requests may move to another base URL after a failure: GET, and any request that carries
// an idempotency key (the backend applies a repeated key only once).
#pragma once

#include <QString>

#include "app/api/marlune_api_headers.h"

class MarluneApiRetry {
 public:
  // Judged on the caller's headers, not on the built ones.
  static bool canRetry(const QString& method, const MarluneHeaderMap& headers);
};
