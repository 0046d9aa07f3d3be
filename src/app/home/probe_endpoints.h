// Where a location's latency is measured: the server host written in its own tunnel
// configuration (OpenVPN, WireGuard, sing-box and Xray texts), and how that host is made safe to
// hand to ping.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

class VpnProfile;

namespace home {

// The host name or address to ping.
struct ProbeEndpoint {
  QString host;
  bool operator==(const ProbeEndpoint&) const = default;
};

// The host trimmed and without surrounding "[" "]". Empty when nothing is left, or when the host
// begins with "-" or holds white space or a control character: such a text is not a host, and
// ping would read it as an option.
QString normalizeProbeHost(const QString& host);

// "host:port" or "[v6]:port" split at the last colon; none unless the port reads as an integer.
std::optional<std::pair<QString, std::int64_t>> parseHostPort(const QString& text);

// The host of the server the engine dials (vpn_config_parser::firstOpenVpnRemote).
std::optional<ProbeEndpoint> openVpnProbeEndpoint(const QString& config);
// The first [Peer] with an endpoint decides, its settings read as the configuration parser
// reads them (a trailing "#" comment is no part of the value); an endpoint whose host and port
// do not read gives none.
std::optional<ProbeEndpoint> wireGuardProbeEndpoint(const QString& config);
// The first proxy outbound with a server and a port.
std::optional<ProbeEndpoint> singBoxProbeEndpoint(const QString& config);
// The first proxy outbound's first "vnext" server with an address and a port.
std::optional<ProbeEndpoint> xrayProbeEndpoint(const QString& config);

// The endpoint of a profile by its protocol; none without configuration text or without a host
// that normalizeProbeHost keeps.
std::optional<ProbeEndpoint> probeEndpointForProfile(const VpnProfile& profile);

}  // namespace home
