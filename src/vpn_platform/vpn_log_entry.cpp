// Reads the engine's log events: level and message texts and a leniently read timestamp.
#include "vpn_platform/vpn_log_entry.h"

#include <cmath>
#include <optional>

#include "common/errors.h"
#include "common/json.h"
#include "common/log_sink.h"
#include "common/text.h"

namespace {

// The widest span a date-time may lie from the epoch, either way.
constexpr std::int64_t kMaxEpochMillis = 8'640'000'000'000'000;

// A missing key or null takes the fallback; any other non-text value, a number included, raises
// TypeError naming the key, so a level of 3 never turns into "3".
QString textOr(const Json& map, const char* key, const QString& fallback) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return fallback;
  if (!it->is_string()) {
    throw TypeError(QStringLiteral("VpnLogEntry \"%1\" must be a text.").arg(key));
  }
  return it->get<QString>();
}

// Every range check in epochMillis raises through this one function, so each overflowing timestamp
// gives the same RangeError text.
[[noreturn]] void outOfRange() {
  throw RangeError(QStringLiteral("VpnLogEntry \"timestamp\" is outside the representable range."));
}

// Milliseconds since the epoch, or nothing when the value gives none.
std::optional<std::int64_t> epochMillis(const Json& map) {
  const auto it = map.find("timestamp");
  if (it == map.end()) return std::nullopt;
  std::optional<std::int64_t> millis;
  // Unsigned values are checked before the cast, because one too large for int64 would otherwise
  // turn into a wrong signed number before the common range check below could see it.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(kMaxEpochMillis)) outOfRange();
    millis = static_cast<std::int64_t>(value);
  } else if (it->is_number_integer()) {
    millis = it->get<std::int64_t>();
  } else if (it->is_number_float()) {
    // Truncation toward zero: 1500.9 becomes 1500 and -1500.9 becomes -1500. Infinity and NaN are
    // turned away before the cast to int64.
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || std::abs(value) > static_cast<double>(kMaxEpochMillis)) {
      outOfRange();
    }
    millis = static_cast<std::int64_t>(value);
  } else if (it->is_string()) {
    // Text counts only when it parses as an integer literal; when the parse gives no value, millis
    // stays empty and the entry takes its arrival time. A bool, array or object reaches no branch
    // and is treated the same way.
    millis = common::parseIntegerLiteral(it->get<QString>());
  }
  // The final check covers the signed-integer and text branches, which have none of their own, in
  // both directions from the epoch.
  if (millis && (*millis > kMaxEpochMillis || *millis < -kMaxEpochMillis)) outOfRange();
  return millis;
}

}  // namespace

VpnLogEntry VpnLogEntry::fromMap(const Json& map, const QDateTime& arrival) {
  if (!map.is_object()) throw TypeError(QStringLiteral("VpnLogEntry must be a map."));
  const QString level = textOr(map, "level", common::kInfo);
  const QString message = textOr(map, "message", QString());
  const auto millis = epochMillis(map);
  const QDateTime timestamp =
      millis ? QDateTime::fromMSecsSinceEpoch(*millis).toLocalTime() : arrival.toLocalTime();
  return VpnLogEntry(level, message, timestamp);
}
