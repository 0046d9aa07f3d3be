// Cleans diagnostic text before it leaves the device in an issue report: credentials, tokens,
// private keys, passwords and card-like numbers are redacted, and the size is capped keeping
// the newest lines.
#pragma once

#include <QString>

class IssueReportSanitizer {
 public:
  // The largest report log in UTF-8 bytes; longer text keeps its end under a marker line.
  static constexpr qsizetype kMaxUtf8Bytes = 204'800;

  // Applies the redaction rules in their fixed order, each to every match from left to right,
  // then the size cap. Never fails.
  static QString sanitize(const QString& text);
};
