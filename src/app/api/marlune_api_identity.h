// Who a request speaks for: the account's bearer token and the device (or guest) credential,
// each optional, and the two header fields they become.
#pragma once

#include <QString>
#include <optional>

#include "app/api/marlune_api_headers.h"

class MarluneApiIdentity {
 public:
  explicit MarluneApiIdentity(std::optional<QString> authToken = std::nullopt,
                              std::optional<QString> deviceCredential = std::nullopt)
      : authToken_(std::move(authToken)), deviceCredential_(std::move(deviceCredential)) {}

  const std::optional<QString>& authToken() const { return authToken_; }
  const std::optional<QString>& deviceCredential() const { return deviceCredential_; }

  // "Authorization" ("Bearer " + the trimmed token), then "X-Device-Credential" (the trimmed
  // credential), each only when its value is not blank.
  MarluneHeaderMap toHeaders() const;

  // True when either value is non-blank after trimming.
  bool isPresent() const;

  bool operator==(const MarluneApiIdentity& other) const = default;

 private:
  std::optional<QString> authToken_;
  std::optional<QString> deviceCredential_;
};
