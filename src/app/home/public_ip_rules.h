// How the public-IP lookup reads an echo service's answer and judges an address: the first
// address in the text, the build-time list of echo services, and the stale-baseline test.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace home {

// The outside echo services, in the order they are asked (a build setting).
QList<QUrl> publicIpEchoUrls();

// The first address in `body`: a dotted IPv4 address (octets not range-checked), or an IPv6
// address written whole, compressed forms included, whichever comes first. None without one.
std::optional<QString> findPublicIp(const QString& body);

// True when the state is connected, a baseline exists and the trimmed address equals it: the
// tunnel's exit would then be the address seen before the tunnel came up.
bool isStaleConnectedPublicIp(const QString& address, bool connected,
                              const std::optional<QString>& baseline);

}  // namespace home
