// Decides whether a text is a wg-quick configuration and checks that it carries the keys the
// native engine needs; the text itself is handed on unchanged.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

// A successful WireGuard validation; there is nothing more to report.
class WireGuardConfigValidation {};

class WireGuardConfigValidator {
 public:
  // True when the text has an [Interface] section and at least one [Peer] section.
  bool isWireGuardConfig(const QString& text) const;
  // Fails with FormatError naming the first missing section or setting.
  WireGuardConfigValidation validate(const QString& text) const;

 private:
  using Settings = QHash<QString, QString>;  // lower-cased key -> value
  struct WireGuardSections {
    bool hasInterface = false;
    Settings interface;
    QList<Settings> peers;
  };
  static WireGuardSections parseSections(const QString& text);
};
