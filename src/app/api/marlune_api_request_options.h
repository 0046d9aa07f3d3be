// The optional parts of one backend request.
#pragma once

#include <QUrl>
#include <optional>

#include "app/api/marlune_api_config.h"
#include "common/json.h"

struct MarluneApiRequestOptions {
  // A connection of its own for each attempt instead of the shared one.
  bool freshConnection = false;
  std::optional<Json> jsonBody;
  // The only base URL tried; a pinned request never promotes.
  std::optional<QUrl> pinnedBaseUri;
  MarluneQueryParameters queryParameters;
};
