// Turns a location's country and flag texts into a two-letter country code for its flag.
#pragma once

#include <QString>
#include <optional>

namespace ui {

// The code spelled by the first two code points when both are regional indicator symbols.
std::optional<QString> countryCodeFromFlagEmoji(const QString& flag);
// The trimmed, upper-cased text when it is exactly two letters A to Z.
std::optional<QString> normalizeCountryCode(const QString& text);
// The flag emoji first, then the flag text as a code, then the country text.
std::optional<QString> resolveCountryCode(const QString& country, const QString& flag);

}  // namespace ui
