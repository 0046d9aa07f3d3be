// The header fields of one API attempt: "Accept", "User-Agent" and the client metadata put in
// front of the caller's own.
#pragma once

#include "app/api/marlune_client_metadata.h"
#include "app/api/marlune_header_map.h"

class MarluneApiHeaders {
 public:
  // "Accept", "User-Agent", the metadata fields, then the caller's headers; blank names and
  // values are dropped and line breaks never reach a value. A caller header replaces a built-in
  // one of the same name.
  static MarluneHeaderMap build(const MarluneHeaderMap& headers,
                                const MarluneClientMetadata& metadata);

  // The cleaning applied to both halves: entries with a blank name or value are dropped, runs of
  // CR/LF in a value become one blank, and the value is trimmed. Names are left as written.
  static MarluneHeaderMap safeHeaders(const MarluneHeaderMap& headers);
};
