// A WireGuard key pair as Base64 texts, as the native engine generates it or the key store
// keeps it. The private key never goes into a log line or an error text.
#pragma once

#include <QString>

#include "common/json_fwd.h"

class WireGuardKeyPair {
 public:
  WireGuardKeyPair(QString privateKey, QString publicKey)
      : privateKey_(std::move(privateKey)), publicKey_(std::move(publicKey)) {}

  // Absent or null keys read as ""; a present key that is not a text raises TypeError.
  static WireGuardKeyPair fromMap(const Json& map);

  const QString& privateKey() const { return privateKey_; }
  const QString& publicKey() const { return publicKey_; }

  bool operator==(const WireGuardKeyPair&) const = default;

 private:
  QString privateKey_;
  QString publicKey_;
};
