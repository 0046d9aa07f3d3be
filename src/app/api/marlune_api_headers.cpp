// Building the header fields of one API attempt.
#include "app/api/marlune_api_headers.h"

#include <QRegularExpression>

#include "app/api/marlune_user_agent.h"

// Only whitespace is checked when judging blankness, so a value of nothing but CR/LF and blanks
// trims to empty and is dropped here, before the replacement runs.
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
  // Metadata is laid over the two built-ins, then the caller's headers over all of it. Because
  // set() replaces in place, a caller's "accept" keeps the first slot and the spelling "Accept"
  // but carries the caller's value.
  out.setAll(safeHeaders(metadata.toHeaderFields()));
  out.setAll(safeHeaders(headers));
  return out;
}
