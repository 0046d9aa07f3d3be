// Device registration over the API client.
#include "app/api/account/device_client.h"

#include "app/api/control_plane/json.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_identity.h"
#include "platform/system_info.h"

namespace {

// The device answers either as {"device": {...}} or with the device as the (data) object.
RegisteredDevice registeredDeviceFrom(const Json& answer) {
  // A "device" member that is not an object falls back to the answer's data object.
  const Json& topLevel = control_plane::field(answer, "device");
  Json device = topLevel.is_object() ? topLevel : control_plane::dataMap(answer);
  const Json& credential = control_plane::asMapRef(control_plane::field(device, "credential"));
  std::optional<StoredCredential> stored;
  // A credential exists only when its "token" string is found; its expiry comes from the same
  // credential object.
  if (const auto token = control_plane::readString(credential, "token")) {
    stored.emplace(*token, control_plane::readDateTime(credential, "expires_at"));
  }
  return RegisteredDevice(std::move(stored), std::move(device));
}

// The rule parses the answer the same way registerDevice does, so both agree on whether a
// credential is present.
bool holdsDeviceCredential(const Json& answer) {
  return registeredDeviceFrom(answer).credential().has_value();
}

}  // namespace

// A blank token still passes this check; AccountService::registerCurrentDevice rejects it
// separately with the same message.
const MarluneAnswerRule DeviceClient::kRegistrationAnswer{
    "The device registration answer carried no device credential.", MarluneAnswerRule::Body::record,
    &holdsDeviceCredential};

RegisteredDevice::RegisteredDevice(std::optional<StoredCredential> credential, Json device)
    : credential_(std::move(credential)),
      device_(std::make_shared<const Json>(std::move(device))) {}

DeviceClient::DeviceClient(MarluneApiClient& api, const platform::SystemInfo& systemInfo)
    : api_(api), systemInfo_(systemInfo) {}

QCoro::Task<RegisteredDevice> DeviceClient::registerDevice(QString token, QString installationId,
                                                           QString deviceName) {
  // The account token only goes in the request headers; the body carries the installation, its
  // name and the system's time-zone name.
  Json body = Json::object();
  body["installation_id"] = installationId;
  body["name"] = deviceName;
  body["timezone"] = systemInfo_.facts().timeZoneName;
  const MarluneApiResponse response = co_await api_.postJson(
      QStringLiteral("/devices/register"), body, MarluneApiIdentity(token).toHeaders());
  // The result is built only from an answer that has already passed the rule.
  co_return registeredDeviceFrom(kRegistrationAnswer.read(response));
}
