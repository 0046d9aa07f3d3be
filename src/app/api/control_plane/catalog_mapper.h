// Reads the backend's access summary into what the controller works with: catalog profiles (one
// per pickable location, described by profile tags), protocols, DNS profiles, the security
// policy and the account label; and builds the selection sent when issuing a profile, with the
// fallback candidates of an issue answer. Stateless and pure: nothing here throws on malformed
// input, which reads as absent instead.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/api/control_plane/types.h"
#include "common/json_fwd.h"
#include "vpn_domain/models/vpn_profile.h"

namespace control_plane {

// The catalog profiles of a summary (the whole answer or its data object): region profiles, each
// followed by its exact-server profiles, the recommended region first; or, when the summary has
// no regions, one profile per server. None holds a tunnel configuration yet.
std::vector<VpnProfile> profilesFromSummary(const Json& summary);

// The backend's protocols in the order received, duplicates kept.
std::vector<ControlPlaneProtocol> protocolsFromSummary(const Json& summary);
// One protocol object (also the decoded form of a protocol option tag).
ControlPlaneProtocol protocolFromPayload(const Json& payload);

// The DNS profiles of the first list that holds any, of the several places the backend uses.
std::vector<ControlPlaneDnsProfile> dnsProfilesFromSummary(const Json& summary);
ControlPlaneDnsProfile dnsProfileFromPayload(const Json& payload);

// A copy of the summary's security policy object; empty when there is none.
Json securityPolicyFromSummary(const Json& summary);

// A short name of the account's plan ("Team Yearly plan", "Guest mode", "Access unavailable").
QString accountLabelFromSummary(const Json& summary);

// The whole catalog of a summary.
ControlPlaneCatalog catalogFromSummary(const Json& summary, bool isStale = false);

// The selection object merged into an issue request for a catalog profile. `clientPublicKeys`
// maps "wireguard"/"amneziawg" to the public key the client holds for this profile (possibly
// empty); `preferredProtocol` is the protocol the user prefers here, or nothing for Auto.
Json selectionForProfile(const VpnProfile& profile, const Json& clientPublicKeys,
                         const std::optional<ControlPlaneProtocol>& preferredProtocol);

// The usable fallback candidates of an issue answer, numbered from 1, each with the selection to
// issue it with; without `clientPublicKeys` the client holds no keys.
std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(const Json& issueResponse);
std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(
    const Json& issueResponse, const Json& clientPublicKeys);

}  // namespace control_plane
