// What the sign-in panel's actions run: sign-in and registration (authenticate, register this
// installation as a device, read the user record), sign-out, account deletion and clearing the
// local session. Made fresh for each action on that action's API client.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

#include "app/api/account/account_client.h"
#include "app/api/account/account_store.h"
#include "app/api/account/device_client.h"

class ControlPlaneStore;
class MarluneApiClient;

namespace platform {
class Clock;
class SystemInfo;
}  // namespace platform

class AccountService {
 public:
  // Everything given must outlive the calls in flight; the service itself may go first.
  AccountService(MarluneApiClient& api, ControlPlaneStore& controlPlaneStore,
                 AccountStore accountStore, const platform::Clock& clock,
                 const platform::SystemInfo& systemInfo);

  // Signs in with the stored guest credential (usable or not), stores the session, registers
  // this device and then tries to refresh the user record (whose failure is ignored). Failures of
  // the first three steps propagate; the token is stored before the device is registered.
  QCoro::Task<AuthSession> login(QString deviceName, QString email, QString password);
  // The same road with a registration as its first step.
  QCoro::Task<AuthSession> registerAccount(QString deviceName, QString email, QString name,
                                           QString password);
  // Tells the backend when a token is stored (its failure ignored), then clears the local
  // session; the guest credential is kept. Only store errors propagate.
  QCoro::Task<> logout();
  // Deletes the account and then every local record, the guest credential included. Without a
  // stored token it raises StateError before any request; a failed request leaves everything.
  QCoro::Task<> deleteAccount(QString password, std::optional<QString> reason);
  // Removes the account records, and the guest credential too when asked.
  QCoro::Task<> clearLocalSession(bool clearGuestCredential = false);

 private:
  struct State;
  std::shared_ptr<State> state_;
};
