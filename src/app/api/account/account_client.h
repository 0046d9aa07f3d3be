// The account endpoints: sign-in, registration, sign-out, the user record and account deletion,
// with the session record that sign-in and registration answer with.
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
class Clock;
class SystemInfo;
}  // namespace platform

// The answer of sign-in and registration.
class AuthSession {
 public:
  AuthSession(QString token, Json user);

  // The account's bearer token; empty when the answer had none. Never log it.
  const QString& token() const { return token_; }
  // The user object; empty when the answer had none.
  const Json& user() const { return *user_; }

 private:
  QString token_;
  // Shared and never changed, so copies are cheap.
  std::shared_ptr<const Json> user_;
};

class AccountClient {
 public:
  // What a success answer of each endpoint must hold; an answer that does not fails the call
  // with FormatError. A sign-in or a registration answers with the account token; a sign-out
  // and a deletion answer with any object or nothing, since only their status counts.
  static const MarluneAnswerRule kSignInAnswer;
  static const MarluneAnswerRule kRegistrationAnswer;
  static const MarluneAnswerRule kLogoutAnswer;
  static const MarluneAnswerRule kMeAnswer;
  static const MarluneAnswerRule kDeleteAnswer;

  // Everything given must outlive the client and its calls in flight. The clock stamps
  // idempotency keys; the system facts give the time-zone name sent with a registration.
  AccountClient(MarluneApiClient& api, const platform::Clock& clock,
                const platform::SystemInfo& systemInfo);

  // POST "/auth/login" with "email", "password", "device_name"; the guest token, when one is
  // given and not blank, goes along as "X-Device-Credential".
  QCoro::Task<AuthSession> login(QString deviceName, QString email,
                                 std::optional<StoredCredential> guestCredential, QString password);
  // POST "/auth/register" with "name", "email", "password", "timezone", the guest token as for
  // sign-in and an idempotency key, so it alone of these may move to another base URL.
  QCoro::Task<AuthSession> registerAccount(QString email,
                                           std::optional<StoredCredential> guestCredential,
                                           QString name, QString password);
  // POST "/auth/logout" without a body.
  QCoro::Task<> logout(QString token);
  // GET "/me": the answer object (empty when the answer is not an object).
  QCoro::Task<Json> me(QString token);
  // DELETE "/me" with "password", and "reason" (trimmed) only when it is not blank.
  QCoro::Task<> deleteAccount(QString token, QString password, std::optional<QString> reason);

 private:
  MarluneApiClient& api_;
  const platform::Clock& clock_;
  const platform::SystemInfo& systemInfo_;
};
