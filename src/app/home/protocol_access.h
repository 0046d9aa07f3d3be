// Whether the backend lets this device use a protocol option, the texts that explain a refusal,
// and the protocol shown for the tunnel. Shared by the protocol sheet, the connect check and the
// settings screen.
#pragma once

#include <QString>
#include <optional>

#include "app/home/home_state_models.h"
#include "app/home/protocol_options.h"

namespace home {

// The protocol the dashboard shows: the issued one while a tunnel is set up or up with an
// issued profile, else `selectedLabel`.
QString liveProtocolLabel(ConnectionStateType state, const std::optional<IssuedProfile>& issued,
                          const QString& selectedLabel);

// The reason used when a blocked option names none.
inline const QString kUnavailableReason = QStringLiteral("unavailable");

// Blocked exactly when the backend said it cannot connect; an access record without that field
// allows the option.
bool isProtocolOptionBlocked(const ProtocolPreferenceOption& option);

// The backend's reason for the access record, else "unavailable".
QString blockedProtocolReason(const ProtocolPreferenceOption& option);

// "This protocol is not available for guest access." for "guest_policy_required"; otherwise
// "This protocol is not available right now. Reason: " + reason (no final full stop).
QString protocolUnavailableMessage(const QString& reason);

// "Free" for a guest-allowed option, else "Locked" for a blocked one, else none.
std::optional<QString> protocolOptionBadge(const ProtocolPreferenceOption& option);

// The protocol's description; else, for a blocked option with a reason, the unavailable text;
// else none.
std::optional<QString> protocolOptionSubtitle(const ProtocolPreferenceOption& option);

}  // namespace home
