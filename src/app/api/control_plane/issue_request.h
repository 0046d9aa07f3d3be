// The inputs of issuing a connection profile.
#pragma once

#include "common/json.h"

// What every issue of a connection profile sends and keeps, the primary issue and its
// fallbacks alike. Named fields, so the two key maps cannot change places unnoticed.
struct IssueRequest {
  // The connection-policy map sent as the client preferences.
  Json clientPreferences = Json::object();
  // Protocol key to WireGuard private key; put into the configuration, never sent or logged.
  Json privateKeys = Json::object();
  // Protocol key to WireGuard public key; sent with the selection and to node prepare.
  Json publicKeys = Json::object();
  // The DNS feature map sent with the issue.
  Json features = Json::object();
};
