// Idempotency keys: "<scope>-<epoch ms>-<16 hex digits of secure randomness>", made once per
// logical request so every failover attempt of it carries the same key.
#pragma once

#include <QString>

namespace platform {
class Clock;
}

class MarluneIdempotencyKey {
 public:
  // `scope` is cleaned to letters, digits and . _ - ("marlune" when nothing is left).
  static QString create(const QString& scope, const platform::Clock& clock);
};
