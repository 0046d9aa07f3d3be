// The structured User-Agent of every API request and of the help-center download:
// "<client>/<version>+<build> (package=...; os=...; ...) Qt/<version>".
#pragma once

#include <QString>

class MarluneClientMetadata;

class MarluneUserAgent {
 public:
  static QString build(const MarluneClientMetadata& metadata);

  // A product token: white space and any character outside A-Z a-z 0-9 . _ + ~ - become "-",
  // runs of "-" collapse, "-" is trimmed from both ends; empty gives `fallback`, else at most
  // 80 characters.
  static QString token(const QString& text, const QString& fallback);

  // A comment value: tabs and line breaks become one blank, parentheses are removed, the result
  // is trimmed; empty gives "unknown", else at most 160 characters.
  static QString commentValue(const QString& text);
};
