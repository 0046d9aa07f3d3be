// Rules of the connect road that depend on values only: the failure texts of a native attempt,
// the offline test on error texts, the limit of one verification check and its log line, how a
// native stage maps to the controller's state, and the clock arithmetic of a session.
#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>

#include "app/home/home_state_models.h"
#include "vpn_domain/models/vpn_connection_snapshot.h"

namespace home {

// What a native attempt reports when the engine fell back to disconnected: its own error text,
// else the fixed one.
QString nativeDisconnectedConnectFailure(const VpnConnectionSnapshot& snapshot);

// Why a wanted tunnel the engine lost is being brought back: the engine's own error text, else
// the fixed one.
QString interruptedTunnelReason(const VpnConnectionSnapshot& snapshot);

// The reason text of a failed connect step: a platform error's message (else its code), an
// unsupported operation's message (else the bridge text), else the error's user-facing text
// (friendlyApiError).
QString connectFailureText(const std::exception_ptr& error);

// The error text (lower-cased) holds one of the transport phrases that mean "no network".
bool looksLikeNetworkTransportError(const QString& errorText);

// One verification check may take the worst-case request duration plus 2 s, at least 5 s.
std::chrono::milliseconds connectionVerificationAttemptTimeout(
    std::chrono::milliseconds worstCaseRequestDuration);

// "VPN verification attempt 2/5 failed: <detail>" with the addresses the backend and the
// device saw, when the backend saw one.
QString verificationFailureLine(int check, int checks, const ConnectionVerificationResult& result,
                                const std::optional<QString>& baseline);

// The name of the location a fallback attempt goes through, for the user: the issued server's
// name, else the issued profile's city.
QString fallbackLocationName(const NativeConnectAttempt& attempt);

// The state a snapshot's stage leads to.
ConnectionStateType nextConnectionState(VpnConnectionStage stage, ConnectionStateType current,
                                        bool userWantsTunnel, bool verificationPending,
                                        bool allowVerifiedConnected);

// A snapshot moving prev to next clears the public IP: a change out of a tunnel state, or into
// a tunnel state or error.
bool snapshotClearsPublicIp(ConnectionStateType prev, ConnectionStateType next);

// The local time of the snapshot's connection start, when it gives one above 0.
std::optional<QDateTime> connectedAtFromSnapshot(const VpnConnectionSnapshot& snapshot);

// Whole seconds from `since` to `now`, truncated; 0 when `since` lies in the future.
int elapsedSecondsSince(const QDateTime& since, const QDateTime& now);

}  // namespace home
