// Building the header fields of one API attempt.
#include "app/api/marlune_api_headers.h"

#include <QRegularExpression>

#include "app/api/marlune_client_metadata.h"
#include "app/api/marlune_user_agent.h"

MarluneHeaderMap::MarluneHeaderMap(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) set(name, value);
}

void MarluneHeaderMap::set(const QString& name, const QString& value) {
  for (auto& entry : entries_) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
      entry.second = value;
      return;
    }
  }
  entries_.append({name, value});
}

void MarluneHeaderMap::setAll(const MarluneHeaderMap& other) {
  for (const auto& [name, value] : other) set(name, value);
}

void MarluneHeaderMap::remove(QStringView name) {
  entries_.removeIf(
      [name](const Entry& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<QString> MarluneHeaderMap::value(QStringView name) const {
  for (const auto& [key, value] : entries_) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

bool MarluneHeaderMap::contains(QStringView name) const { return value(name).has_value(); }

MarluneHeaderMap MarluneApiHeaders::safeHeaders(const MarluneHeaderMap& headers) {
  static const QRegularExpression kLineBreaks(QStringLiteral("[\\r\\n]+"));
  MarluneHeaderMap out;
  for (const auto& [name, value] : headers) {
    if (name.trimmed().isEmpty() || value.trimmed().isEmpty()) continue;
    out.set(name, QString(value).replace(kLineBreaks, QStringLiteral(" ")).trimmed());
  }
  return out;
}

MarluneHeaderMap MarluneApiHeaders::build(const MarluneHeaderMap& headers,
                                          const MarluneClientMetadata& metadata) {
  MarluneHeaderMap out;
  out.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  out.set(QStringLiteral("User-Agent"), MarluneUserAgent::build(metadata));
  out.setAll(safeHeaders(metadata.toHeaderFields()));
  out.setAll(safeHeaders(headers));
  return out;
}
