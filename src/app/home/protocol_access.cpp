// Access rule, badge and texts of a protocol option.
#include "app/home/protocol_access.h"

#include "app/home/protocol_prompt.h"

namespace home {

// Only a present false blocks: a present true and a missing field both leave the option usable,
// and has_value() guards the dereference.
bool isProtocolOptionBlocked(const ProtocolPreferenceOption& option) {
  const auto& canConnect = option.backendProtocol().access().canConnect();
  return canConnect.has_value() && !*canConnect;
}

QString blockedProtocolReason(const ProtocolPreferenceOption& option) {
  // value_or only replaces a missing reason, so a reason that is present but empty comes back as
  // the empty string, not kUnavailableReason.
  return option.backendProtocol().access().reason().value_or(kUnavailableReason);
}

QString liveProtocolLabel(ConnectionStateType state, const std::optional<IssuedProfile>& issued,
                          const QString& selectedLabel) {
  // The four states where a tunnel is being set up or is up; disconnected and error show the
  // selected label.
  const bool live =
      state == ConnectionStateType::connecting || state == ConnectionStateType::verifying ||
      state == ConnectionStateType::connected || state == ConnectionStateType::reconnecting;
  // A live state with no issued profile still shows the selection.
  if (live && issued) return issuedProtocolLabel(*issued);
  return selectedLabel;
}

QString protocolUnavailableMessage(const QString& reason) {
  // Only this exact reason gets its own text; any other, the empty one included, is appended raw,
  // e.g. "region_closed" gives "…right now. Reason: region_closed".
  if (reason == u"guest_policy_required") {
    return QStringLiteral("This protocol is not available for guest access.");
  }
  return QStringLiteral("This protocol is not available right now. Reason: ") + reason;
}

std::optional<QString> protocolOptionBadge(const ProtocolPreferenceOption& option) {
  // Checked before the block test, so an option that is both guest-allowed and blocked shows
  // "Free".
  if (option.backendProtocol().access().guestAllowed().value_or(false)) {
    return QStringLiteral("Free");
  }
  if (isProtocolOptionBlocked(option)) return QStringLiteral("Locked");
  return std::nullopt;
}

std::optional<QString> protocolOptionSubtitle(const ProtocolPreferenceOption& option) {
  // A description that trims to nothing falls through to the reason, as if absent.
  if (const auto& description = option.backendProtocol().description()) {
    const QString trimmed = description->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  const auto& reason = option.backendProtocol().access().reason();
  // A reason on an option that is not blocked gives no subtitle, and a blocked option without a
  // reason gives none either, not the "unavailable" text.
  if (reason && isProtocolOptionBlocked(option)) return protocolUnavailableMessage(*reason);
  return std::nullopt;
}

std::optional<QString> protocolsLoadedLine(int optionCount) {
  // Up to six rows fit the sheet without scrolling; past that the count says how many there are.
  constexpr int kRowsShownWithoutCount = 6;
  // Zero and negative counts also give none.
  if (optionCount <= kRowsShownWithoutCount) return std::nullopt;
  return QStringLiteral("%1 protocols loaded").arg(optionCount);
}

}  // namespace home
