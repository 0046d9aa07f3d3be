// The stored and sent form of wall-clock times: UTC ISO-8601 with milliseconds and a final "Z".
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace common {

// "2026-12-16T06:12:09.000Z".
QString isoUtcText(const QDateTime& time);

// Reads an ISO-8601 time leniently: a "T" or a space between date and time, fractions of any
// length (cut to milliseconds), "Z" or an offset (converted to UTC), or no zone (local time).
// Text that does not parse reads as absent.
std::optional<QDateTime> parseIsoTime(const QString& text);


}  // namespace common
