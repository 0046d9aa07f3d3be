// The account facade over the account and device clients and the local stores.
#include "app/api/account/account_service.h"

#include "app/api/control_plane/json.h"
#include "app/api/control_plane/store.h"
#include "common/errors.h"

AccountService::AccountService(MarluneApiClient& api, ControlPlaneStore& controlPlaneStore,
                               AccountStore accountStore, const platform::Clock& clock,
                               const platform::SystemInfo& systemInfo)
    : controlPlaneStore_(controlPlaneStore),
      accountStore_(accountStore),
      accountClient_(api, clock, systemInfo),
      deviceClient_(api, systemInfo) {}

QCoro::Task<AuthSession> AccountService::login(QString deviceName, QString email,
                                               QString password) {
  const std::optional<StoredCredential> guest = co_await controlPlaneStore_.guestCredential();
  AuthSession session = co_await accountClient_.login(deviceName, email, guest, password);
  co_await accountStore_.saveAuthSession(session);
  co_await registerCurrentDevice(session.token(), deviceName);
  co_await refreshAccountAfterAuth(session.token());
  co_return session;
}

QCoro::Task<AuthSession> AccountService::registerAccount(QString deviceName, QString email,
                                                         QString name, QString password) {
  const std::optional<StoredCredential> guest = co_await controlPlaneStore_.guestCredential();
  AuthSession session = co_await accountClient_.registerAccount(email, guest, name, password);
  co_await accountStore_.saveAuthSession(session);
  co_await registerCurrentDevice(session.token(), deviceName);
  co_await refreshAccountAfterAuth(session.token());
  co_return session;
}

QCoro::Task<> AccountService::logout() {
  const std::optional<QString> token = co_await accountStore_.authToken();
  if (token && !token->isEmpty()) {
    // Signing out locally must work offline; the backend drops the session on its own later.
    try {
      co_await accountClient_.logout(*token);
    } catch (...) {
    }
  }
  co_await clearLocalSession();
}

QCoro::Task<> AccountService::deleteAccount(QString password, std::optional<QString> reason) {
  const std::optional<QString> token = co_await accountStore_.authToken();
  if (!token || token->isEmpty()) {
    throw StateError(QStringLiteral("No signed-in account session is available."));
  }
  co_await accountClient_.deleteAccount(*token, password, reason);
  co_await clearLocalSession(true);
}

QCoro::Task<> AccountService::clearLocalSession(bool clearGuestCredential) {
  co_await accountStore_.clear();
  if (clearGuestCredential) co_await controlPlaneStore_.clearGuestBootstrap();
}

QCoro::Task<> AccountService::registerCurrentDevice(QString token, QString deviceName) {
  const QString installationId = co_await controlPlaneStore_.installationId();
  RegisteredDevice device =
      co_await deviceClient_.registerDevice(token, installationId, deviceName);
  co_await accountStore_.saveRegisteredDevice(device);
}

// The user record of the sign-in answer is enough to go on with; a fresher one is a bonus.
QCoro::Task<> AccountService::refreshAccountAfterAuth(QString token) {
  try {
    const Json answer = co_await accountClient_.me(token);
    Json user = control_plane::asMap(control_plane::field(control_plane::dataMap(answer), "user"));
    if (!user.empty()) co_await accountStore_.saveUser(std::move(user));
  } catch (...) {
  }
}
