// Writing UTC ISO-8601 text and reading ISO-8601 leniently.
#include "common/time_text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace common {

// The format has no zone field, so after the conversion to UTC the "Z" is appended as literal
// text.
QString isoUtcText(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QDateTime> parseIsoTime(const QString& text) {
  // Captures 1–3 hold the date, 4–6 the hour, minute and second, 7 the fraction and 8 the zone;
  // the time and zone parts may be absent.
  static const QRegularExpression kPattern(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
      R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
  const auto m = kPattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  int ms = 0;
  if (const QString fraction = m.captured(7); !fraction.isEmpty()) {
    // Padding with two zeros and keeping three digits reads the fraction as milliseconds: "5"
    // gives 500, and "123456" gives 123.
    ms = (fraction + QStringLiteral("00")).left(3).toInt();
  }
  // An empty capture gives 0 from toInt, so date-only text reads as midnight.
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  if (!time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  QDateTime result;
  if (zone.isEmpty()) {
    result = QDateTime(date, time, Qt::LocalTime);
  } else if (zone == u"Z" || zone == u"z") {
    result = QDateTime(date, time, QTimeZone::utc());
  } else {
    // "+05:30" becomes "+0530", which gives an offset of 5*3600 + 30*60 = 19800 seconds; "+05" has
    // only three characters, so its minutes are 0.
    const QString digits = QString(zone).remove(u':');
    const int sign = digits.startsWith(u'-') ? -1 : 1;
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.size() >= 5 ? digits.mid(3, 2).toInt() : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    result = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
  }
  if (!result.isValid()) return std::nullopt;
  return result.toUTC();
}

}  // namespace common
