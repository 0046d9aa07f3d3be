// The ping command the latency probes run and how its output is read.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace home {

// One echo request with a 4,000 ms reply wait, in the arguments of this system's ping.
inline const QString kPingProgram = QStringLiteral("ping");
QStringList pingArguments(const QString& host);

// The round trip in milliseconds from ping's output ("time<1ms", "time=12.6 ms", "Average =
// 13ms"; decimal commas read as points), or none when the output holds none of them.
std::optional<int> parsePingLatency(const QString& output);

}  // namespace home
