// Rules of the connect road that depend on values only.
#include "app/home/connect_rules.h"

#include <QStringList>
#include <algorithm>

#include "app/api/control_plane/types.h"
#include "app/home/friendly_api_error.h"
#include "common/errors.h"
#include "common/json.h"

namespace home {

using namespace std::chrono_literals;

QString nativeDisconnectedConnectFailure(const VpnConnectionSnapshot& snapshot) {
  // An absent error and one of only white space both give the fixed sentence.
  const QString text = snapshot.lastError().value_or(QString()).trimmed();
  return text.isEmpty() ? QStringLiteral("Native VPN tunnel stopped before reporting connected.")
                        : text;
}

QString interruptedTunnelReason(const VpnConnectionSnapshot& snapshot) {
  // Unlike the failure text above, this one is not trimmed: a white-space-only error is returned
  // as it is instead of the fixed sentence.
  const QString text = snapshot.lastError().value_or(QString());
  return text.isEmpty()
             ? QStringLiteral("The MarluneVPN tunnel stopped. MarluneVPN is bringing it back.")
             : text;
}

QString connectFailureText(const std::exception_ptr& error) {
  try {
    // Rethrown only to branch on the error's type; a PlatformError with no message shows its code
    // instead.
    std::rethrow_exception(error);
  } catch (const PlatformError& e) {
    return e.message().isEmpty() ? e.code() : e.message();
  } catch (const UnsupportedError& e) {
    return e.message().isEmpty() ? QStringLiteral("Native VPN bridge is unavailable.")
                                 : e.message();
  } catch (...) {
  }
  // Never an exception's raw text form (class name, address): a backend answer gives its
  // own message.
  return friendlyApiError(error);
}

bool looksLikeNetworkTransportError(const QString& errorText) {
  static const QStringList kPhrases = {
      QStringLiteral("network is unreachable"),
      QStringLiteral("no route to host"),
      QStringLiteral("not connected to internet"),
      QStringLiteral("host is down"),
      QStringLiteral("failed host lookup"),
      QStringLiteral("nodename nor servname"),
      QStringLiteral("connection refused"),
      QStringLiteral("connection reset"),
      QStringLiteral("connection timed out"),
      QStringLiteral("timed out"),
      QStringLiteral("socketexception"),
      QStringLiteral("handshakeexception"),
      QStringLiteral("network_eof_error"),
      QStringLiteral("keepalive_timeout"),
      QStringLiteral("dns"),
      QStringLiteral("resolve"),
  };
  // A case-insensitive substring test against every phrase; the short entries "dns", "resolve" and
  // "timed out" match inside longer texts too, and an empty text matches none.
  const QString lower = errorText.toLower();
  return std::any_of(kPhrases.begin(), kPhrases.end(),
                     [&lower](const QString& phrase) { return lower.contains(phrase); });
}

std::chrono::milliseconds connectionVerificationAttemptTimeout(
    std::chrono::milliseconds worstCaseRequestDuration) {
  // Worked numbers: a 3 s worst case gives 5 s, 4.9 s still gives 5 s, and 5 s gives 7 s, since
  // only durations from 5 s up get the 2 s margin.
  if (worstCaseRequestDuration < 5s) return 5s;
  return worstCaseRequestDuration + 2s;
}

QString verificationFailureLine(int check, int checks, const ConnectionVerificationResult& result,
                                const std::optional<QString>& baseline) {
  // With check 2, checks 3 and detail "X" this reads "VPN verification attempt 2/3 failed: X".
  QString line = QStringLiteral("VPN verification attempt %1/%2 failed: %3")
                     .arg(check)
                     .arg(checks)
                     .arg(result.detail());
  // The IP sentence is added only when the result carries a visitor IP; a missing baseline reads
  // "unknown".
  if (result.visitorIp()) {
    line += QStringLiteral(" Backend saw %1; before connecting this device was %2.")
                .arg(*result.visitorIp(), baseline.value_or(QStringLiteral("unknown")));
  }
  return line;
}

ConnectionStateType nextConnectionState(VpnConnectionStage stage, ConnectionStateType current,
                                        bool userWantsTunnel, bool verificationPending,
                                        bool allowVerifiedConnected) {
  using S = ConnectionStateType;
  // Setup stages keep a current "verifying" state instead of falling back to "connecting".
  const S settingUp = current == S::verifying ? S::verifying : S::connecting;
  switch (stage) {
    case VpnConnectionStage::preparing:
    case VpnConnectionStage::connecting:
      return settingUp;
    case VpnConnectionStage::disconnecting:
      // A tunnel going down while the user still wants it shows as setting up, not disconnected.
      return userWantsTunnel ? settingUp : S::disconnected;
    case VpnConnectionStage::connected:
      // "connected" is shown only with no verification pending or when a verified connected state
      // is allowed; otherwise it stays "verifying".
      return !verificationPending || allowVerifiedConnected ? S::connected : S::verifying;
    case VpnConnectionStage::reconnecting:
      // With verification pending and no permission, a reconnect shows as "connecting".
      if (verificationPending) return allowVerifiedConnected ? S::reconnecting : S::connecting;
      return S::reconnecting;
    case VpnConnectionStage::error:
      return S::error;
    case VpnConnectionStage::disconnected:
      return S::disconnected;
  }
  // Reached only for a stage value outside the enumerators.
  return S::disconnected;
}

bool snapshotClearsPublicIp(ConnectionStateType prev, ConnectionStateType next) {
  using S = ConnectionStateType;
  if (next == prev) return false;
  // A change out of any tunnel state clears the IP, so reconnecting to disconnected clears it.
  const bool fromTunnel = prev == S::connecting || prev == S::verifying || prev == S::connected ||
                          prev == S::reconnecting;
  // A change into a tunnel state or error clears it too; error to disconnected and disconnected to
  // reconnecting do not.
  const bool toTunnelOrError =
      next == S::connecting || next == S::verifying || next == S::connected || next == S::error;
  return fromTunnel || toTunnelOrError;
}

std::optional<QDateTime> connectedAtFromSnapshot(const VpnConnectionSnapshot& snapshot) {
  const auto millis = snapshot.connectedAtEpochMillis();
  // Zero or a negative stamp counts as no connect time.
  if (!millis || *millis <= 0) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(*millis).toLocalTime();
}

int elapsedSecondsSince(const QDateTime& since, const QDateTime& now) {
  const qint64 millis = since.msecsTo(now);
  // A later or equal `since` gives 0; division drops the remainder, so 1999 ms gives 1.
  return millis <= 0 ? 0 : static_cast<int>(millis / 1000);
}

QString fallbackLocationName(const NativeConnectAttempt& attempt) {
  if (const auto& issued = attempt.issuedProfile()) {
    const Json& data = issued->data();
    // The issued profile's data.server.name is used only when every level has the expected JSON
    // type and the trimmed name is not empty.
    const auto server = data.is_object() ? data.find("server") : data.end();
    if (server != data.end() && server->is_object()) {
      const auto name = server->find("name");
      if (name != server->end() && name->is_string()) {
        const QString text = name->get<QString>().trimmed();
        if (!text.isEmpty()) return text;
      }
    }
  }
  // The profile's city is returned untrimmed, even when empty.
  return attempt.profile().city();
}

}  // namespace home
