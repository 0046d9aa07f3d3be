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

  // The scan validation runs: the interface's settings and each peer's, values without their
  // trailing comments. The engine reads the endpoint and key through it, so it takes from a
  // text exactly the settings that passed.
  using Settings = QHash<QString, QString>;  // lower-cased key -> value
  struct WireGuardSections {
    bool hasInterface = false;
    Settings interface;
    QList<Settings> peers;
  };
  static WireGuardSections parseSections(const QString& text);
  // The endpoint the engine dials: the first peer's that names one; empty when none does.
  static QString firstEndpoint(const WireGuardSections& sections);
};
