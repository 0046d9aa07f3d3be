// How the public-IP lookup reads an echo service's answer and judges an address: the first
// address in the text, the build-time list of echo services, and the stale-baseline test.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <set>

#include "app/home/home_state_models.h"

namespace home {

// The outside echo services, in the order they are asked (a build setting).
QList<QUrl> publicIpEchoUrls();

// The first address in `body`: a whole token (a run of letters, digits, hyphens, underscores,
// colons and full stops, one final full stop dropped) that is a dotted IPv4 address (octets not
// range-checked) or an IPv6 address, compressed forms included. None without one.
std::optional<QString> findPublicIp(const QString& body);

// True when the state is connected, a baseline exists and the trimmed address equals it: the
// tunnel's exit would then be the address seen before the tunnel came up.
bool isStaleConnectedPublicIp(const QString& address, bool connected,
                              const std::optional<QString>& baseline);

// The baseline to keep just before a connect: the shown address, trimmed, while no tunnel is
// up; none (keep the old baseline) when nothing is shown or the state is connected.
std::optional<QString> baselineBeforeConnect(const std::optional<QString>& publicIp,
                                             ConnectionStateType state);

// When a lookup runs for a connection state: the states it stays allowed in, and how long its
// first try waits.
struct PublicIpLookupPlan {
  std::set<ConnectionStateType> allowed;
  std::chrono::milliseconds delay{0};
  bool operator==(const PublicIpLookupPlan&) const = default;
};

// Disconnected and error look up at once; connected after 8 s, once the tunnel's routes have
// settled; while a tunnel is being set up or brought back there is no lookup.
std::optional<PublicIpLookupPlan> publicIpLookupPlan(ConnectionStateType state);

}  // namespace home
