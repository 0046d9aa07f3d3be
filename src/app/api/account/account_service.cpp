// The account facade over the account and device clients and the local stores.
#include "app/api/account/account_service.h"

#include "app/api/control_plane/json.h"
#include "app/api/control_plane/store.h"
#include "common/errors.h"

// What the actions work on. Each coroutine holds it, so an action runs to its end after the
// service that started it has gone.
struct AccountService::State {
  State(MarluneApiClient& api, ControlPlaneStore& controlPlane, AccountStore account,
        const platform::Clock& clock, const platform::SystemInfo& systemInfo)
      : controlPlaneStore(controlPlane),
        accountStore(account),
        accountClient(api, clock, systemInfo),
        deviceClient(api, systemInfo) {}

  ControlPlaneStore& controlPlaneStore;
  AccountStore accountStore;
  AccountClient accountClient;
  DeviceClient deviceClient;

  using Self = std::shared_ptr<State>;

  static QCoro::Task<AuthSession> finishSignIn(Self s, AuthSession session, QString deviceName) {
    // A redirect or an empty answer passes as a success; without a token it signs nobody in.
    if (session.token().trimmed().isEmpty()) {
      throw FormatError(QStringLiteral("The sign-in answer carried no account token."));
    }
    co_await s->accountStore.saveAuthSession(session);
    co_await registerCurrentDevice(s, session.token(), deviceName);
    co_await refreshAccountAfterAuth(s, session.token());
    co_return session;
  }

  static QCoro::Task<AuthSession> login(Self s, QString deviceName, QString email,
                                        QString password) {
    const std::optional<StoredCredential> guest = co_await s->controlPlaneStore.guestCredential();
    AuthSession session = co_await s->accountClient.login(deviceName, email, guest, password);
    co_return co_await finishSignIn(s, std::move(session), std::move(deviceName));
  }

  static QCoro::Task<AuthSession> registerAccount(Self s, QString deviceName, QString email,
                                                  QString name, QString password) {
    const std::optional<StoredCredential> guest = co_await s->controlPlaneStore.guestCredential();
    AuthSession session = co_await s->accountClient.registerAccount(email, guest, name, password);
    co_return co_await finishSignIn(s, std::move(session), std::move(deviceName));
  }

  static QCoro::Task<> logout(Self s) {
    const std::optional<QString> token = co_await s->accountStore.authToken();
    if (token && !token->isEmpty()) {
      // Signing out locally must work offline; the backend drops the session on its own later.
      try {
        co_await s->accountClient.logout(*token);
      } catch (...) {
      }
    }
    co_await clearLocalSession(s, false);
  }

  static QCoro::Task<> deleteAccount(Self s, QString password, std::optional<QString> reason) {
    const std::optional<QString> token = co_await s->accountStore.authToken();
    if (!token || token->isEmpty()) {
      throw StateError(QStringLiteral("No signed-in account session is available."));
    }
    co_await s->accountClient.deleteAccount(*token, password, reason);
    co_await clearLocalSession(s, true);
  }

  static QCoro::Task<> clearLocalSession(Self s, bool clearGuestCredential) {
    co_await s->accountStore.clear();
    // The stored catalog is the account's: a guest offline would be shown its locations and plan.
    co_await s->controlPlaneStore.clearAccessSummary();
    if (clearGuestCredential) co_await s->controlPlaneStore.clearGuestBootstrap();
  }

  static QCoro::Task<> registerCurrentDevice(Self s, QString token, QString deviceName) {
    const QString installationId = co_await s->controlPlaneStore.installationId();
    RegisteredDevice device =
        co_await s->deviceClient.registerDevice(token, installationId, deviceName);
    if (!device.credential() || device.credential()->token().trimmed().isEmpty()) {
      throw FormatError(
          QStringLiteral("The device registration answer carried no device credential."));
    }
    co_await s->accountStore.saveRegisteredDevice(device);
  }

  // The user record of the sign-in answer is enough to go on with; a fresher one is a bonus.
  static QCoro::Task<> refreshAccountAfterAuth(Self s, QString token) {
    try {
      const Json answer = co_await s->accountClient.me(token);
      Json user =
          control_plane::asMap(control_plane::field(control_plane::dataMap(answer), "user"));
      if (!user.empty()) co_await s->accountStore.saveUser(std::move(user));
    } catch (...) {
    }
  }
};

AccountService::AccountService(MarluneApiClient& api, ControlPlaneStore& controlPlaneStore,
                               AccountStore accountStore, const platform::Clock& clock,
                               const platform::SystemInfo& systemInfo)
    : state_(std::make_shared<State>(api, controlPlaneStore, accountStore, clock, systemInfo)) {}

QCoro::Task<AuthSession> AccountService::login(QString deviceName, QString email,
                                               QString password) {
  return State::login(state_, std::move(deviceName), std::move(email), std::move(password));
}

QCoro::Task<AuthSession> AccountService::registerAccount(QString deviceName, QString email,
                                                         QString name, QString password) {
  return State::registerAccount(state_, std::move(deviceName), std::move(email), std::move(name),
                                std::move(password));
}

QCoro::Task<> AccountService::logout() { return State::logout(state_); }

QCoro::Task<> AccountService::deleteAccount(QString password, std::optional<QString> reason) {
  return State::deleteAccount(state_, std::move(password), std::move(reason));
}

QCoro::Task<> AccountService::clearLocalSession(bool clearGuestCredential) {
  return State::clearLocalSession(state_, clearGuestCredential);
}
