// Tells whether the app runs on a television. The desktop build never is one; tests force it.
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

class DeviceProfile {
 public:
  // `forcedTelevision` replaces the answer (for tests and previews).
  explicit DeviceProfile(std::optional<bool> forcedTelevision = std::nullopt)
      : forced_(forcedTelevision) {}

  // False on the desktop, without probing anything.
  QCoro::Task<bool> isTelevision() const;

 private:
  std::optional<bool> forced_;
};
