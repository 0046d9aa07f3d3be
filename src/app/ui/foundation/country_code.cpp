// Country-code rules for the flag badge.
#include "app/ui/foundation/country_code.h"

#include <QList>

namespace ui {

namespace {

constexpr char32_t kRegionalIndicatorA = 0x1F1E6;
constexpr char32_t kRegionalIndicatorZ = 0x1F1FF;
// U+1F1E6 minus this is 'A'.
constexpr char32_t kRegionalIndicatorOffset = 0x1F1A5;

// True only for the 26 code points from the regional indicator for A to the one for Z.
bool isRegionalIndicator(char32_t c) {
  return c >= kRegionalIndicatorA && c <= kRegionalIndicatorZ;
}

}  // namespace

std::optional<QString> countryCodeFromFlagEmoji(const QString& flag) {
  // Each regional indicator lies outside the BMP and takes two UTF-16 units, so the check runs on
  // UCS-4 code points. One flag of four UTF-16 units becomes two points here.
  const QList<uint> points = flag.toUcs4();
  if (points.size() < 2) return std::nullopt;
  if (!isRegionalIndicator(points[0]) || !isRegionalIndicator(points[1])) return std::nullopt;
  QString code;
  // Subtracting the offset gives the ASCII letter. For example, U+1F1E9 minus 0x1F1A5 is 0x44,
  // 'D'. The result is at most 'Z', so it fits in char16_t.
  code.append(QChar(static_cast<char16_t>(points[0] - kRegionalIndicatorOffset)));
  code.append(QChar(static_cast<char16_t>(points[1] - kRegionalIndicatorOffset)));
  return code;
}

std::optional<QString> normalizeCountryCode(const QString& text) {
  const QString code = text.trimmed().toUpper();
  if (code.size() != 2) return std::nullopt;
  for (QChar c : code) {
    // Only ASCII A to Z pass. Digits, or letters that toUpper leaves outside that range, are
    // rejected.
    if (c < u'A' || c > u'Z') return std::nullopt;
  }
  return code;
}

std::optional<QString> resolveCountryCode(const QString& country, const QString& flag) {
  // A valid emoji wins over both texts. The flag text is then tried as a plain code, so a flag
  // field holding " de " gives "DE" whatever the country says.
  if (auto code = countryCodeFromFlagEmoji(flag)) return code;
  if (auto code = normalizeCountryCode(flag)) return code;
  return normalizeCountryCode(country);
}

}  // namespace ui
