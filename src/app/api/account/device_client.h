// Registration of this installation as a device of the signed-in account, and the registered
// device it answers with.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

#include "app/api/control_plane/types.h"
#include "app/api/marlune_answer_rule.h"
#include "common/json_fwd.h"

class MarluneApiClient;

namespace platform {
class SystemInfo;
}

// The answer of a device registration.
class RegisteredDevice {
 public:
  RegisteredDevice(std::optional<StoredCredential> credential, Json device);

  // The device credential; nothing when the answer carried no token.
  const std::optional<StoredCredential>& credential() const { return credential_; }
  // The device object as answered (its "credential" member included).
  const Json& device() const { return *device_; }

 private:
  std::optional<StoredCredential> credential_;
  // Shared and never changed, so copies are cheap.
  std::shared_ptr<const Json> device_;
};

class DeviceClient {
 public:
  // A registration answers with the device's credential token.
  static const MarluneAnswerRule kRegistrationAnswer;

  // Both must outlive the client and its calls in flight.
  DeviceClient(MarluneApiClient& api, const platform::SystemInfo& systemInfo);

  // POST "/devices/register" with "installation_id", "name", "timezone". The device object is the
  // answer's top-level "device" when that is an object, else the answer's data object.
  QCoro::Task<RegisteredDevice> registerDevice(QString token, QString installationId,
                                               QString deviceName);

 private:
  MarluneApiClient& api_;
  const platform::SystemInfo& systemInfo_;
};
