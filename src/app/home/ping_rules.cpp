// Reading ping's output. The patterns cover the Windows and the iputils wording.
#include "app/home/ping_rules.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace home {

// Both forms send one echo request; Windows -w takes milliseconds, so 4000 matches the 4 s of
// iputils.
QStringList pingArguments(const QString& host) {
#ifdef Q_OS_WIN
  return {QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QStringLiteral("4000"),
          host};
#else
  // iputils: -W is the reply wait in seconds.
  return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("4"),
          host};
#endif
}

// Tried in order: any "<1 ms" first, then the first time= or time< value, then the Windows average
// line.
std::optional<int> parsePingLatency(const QString& output) {
  static const QRegularExpression below1(QStringLiteral(R"(time\s*<\s*1\s*ms)"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression time(QStringLiteral(R"(time[=<]\s*([0-9]+(?:\.[0-9]+)?)\s*ms)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression average(QStringLiteral(R"(Average\s*=\s*([0-9]+)\s*ms)"),
                                          QRegularExpression::CaseInsensitiveOption);
  QString text = output;
  // Commas become points so "12,6 ms" reads as 12.6.
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  // Any sub-millisecond reply reports 1, the same floor the time pattern uses.
  if (below1.match(text).hasMatch()) return 1;
  if (const auto m = time.match(text); m.hasMatch()) {
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    // Rounded with a floor of 1: 12.6 gives 13 and 0.4 gives 1; the 2e9 bound keeps the cast
    // within int range, and a larger value falls through to the average.
    if (ok && value < 2e9) return std::max(1, static_cast<int>(std::round(value)));
  }
  if (const auto m = average.match(text); m.hasMatch()) {
    bool ok = false;
    const int value = m.captured(1).toInt(&ok);
    // The average is returned as read, without the floor of 1.
    if (ok) return value;
  }
  return std::nullopt;
}

}  // namespace home
