// Turns the backend's answer to an issue request into the profile the native engine runs: picks
// the configuration, fills in this device's WireGuard values, embeds OpenVPN credentials, adds
// the client side (TUN inbound, DNS, routing) of sing-box and Xray documents. Stateless and pure.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/api/control_plane/types.h"
#include "app/api/marlune_api_identity.h"
#include "common/json_fwd.h"
#include "vpn_domain/models/vpn_profile.h"

namespace control_plane {

// Which WireGuard key family ("wireguard" or "amneziawg") a connection uses: the first of the
// answer's protocol type, the catalog profile's first "backend-protocol-type" tag and (for a
// catalog protocol of wireGuard) "wireguard" that names one. Nothing for other protocols.
// `issueAnswer` is the whole answer or its data object. The key chosen here must be the one
// whose public key went to node preparation, or the handshake can never succeed.
std::optional<QString> wireGuardProtocolKey(const Json& issueAnswer,
                                            const VpnProfile& catalogProfile);

// The backend's "profile_id" of an issue answer; empty when missing.
QString profileId(const Json& issueAnswer);

// The ready profile for an issue answer.
// - privateKeys: this device's Base64 WireGuard private keys by protocol key;
// - nodePrepare: the node-prepare answer, an empty object when there was none;
// - catalogProfile: the location the profile was issued for; it fills what the answer omits;
// - clientPlatform: MarluneClientMetadata::platform(); on "windows" the Xray TUN owns the
//   system routing table.
// Fails with ControlPlaneException when the answer holds no configuration, an envelope the
// parser rejects, or placeholders left after substitution.
VpnProfile issuedVpnProfile(const Json& privateKeys, const Json& nodePrepare,
                            const Json& issueAnswer, const VpnProfile& catalogProfile,
                            const QString& clientPlatform);

// The whole issue result: the ready profile with the answer's data object and, when
// `fallbackPublicKeys` is given (an automatic selection), the backend's fallback candidates
// selected with those public keys.
IssuedProfile issuedProfile(const MarluneApiIdentity& identity, const Json& issueAnswer,
                            const VpnProfile& catalogProfile, const Json& privateKeys,
                            const Json& nodePrepare, const QString& clientPlatform,
                            const std::optional<Json>& fallbackPublicKeys);

// The rewrite steps issuedVpnProfile runs, in its order. None fails: a text a step cannot read
// comes back unchanged. `data` is the data object of the issue answer; `protocolKey` is
// wireGuardProtocolKey of it.

// Puts this device's private key and address and the node's public key into the
// "{{client.private_key}}", "{{client.address}}" and "{{server.*_public_key}}" placeholders.
// A value that is not known leaves its placeholder in place.
QString withWireGuardClientValues(const QString& text, const Json& privateKeys,
                                  const std::optional<QString>& protocolKey, const Json& data,
                                  const Json& nodePrepare);

// Makes the [Interface] section's DNS line name the policy's servers (8.8.8.8 and 8.8.4.4 when
// there are none): the first DNS line is replaced in place, further ones dropped, and an
// interface without one gets it at its end. Only for WireGuard connections; CR LF is kept.
QString withWireGuardDnsPolicy(const QString& text, const QStringList& dnsServers,
                               const std::optional<QString>& protocolKey);

// Embeds the runtime "username" and "password" as an inline <auth-user-pass> block and makes
// sure the server cannot push auth-nocache, which would make the client forget them on
// reconnect. Line breaks become LF. Without an inline block or both credentials, unchanged.
QString withOpenVpnCredentials(const QString& text, const Json& runtimeCredentials);

// True for a JSON object whose outbounds include one with a proxy "protocol" (not freedom,
// blackhole or dns): Xray's document form.
bool isXrayConfig(const QString& text);

// Gives a sing-box document this client's TUN inbound, DNS servers through the proxy, and route
// rules that sniff and hijack DNS; the proxy servers' own addresses are excluded from the TUN.
QString withMarluneSingBoxInbound(const QString& text, const QStringList& dnsServers);

// Gives an Xray document this client's TUN inbound, DNS servers and the rule that sends the
// TUN's traffic through the proxy. With tunOwnsSystemRouting the TUN also installs the default
// route itself (Windows).
QString withMarluneXrayRuntime(const QString& text, const QStringList& dnsServers,
                               bool tunOwnsSystemRouting = false);

}  // namespace control_plane
