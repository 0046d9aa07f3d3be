// Decides whether a text is an OpenVPN client configuration and checks that it carries what the
// native engine needs; the text itself is handed on unchanged.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// What the OpenVPN scan found: each directive's values (one per occurrence, in order) and the
// names of the inline blocks, all names lower-cased.
class OpenVpnConfigValidation {
 public:
  OpenVpnConfigValidation(QHash<QString, QStringList> directives, QSet<QString> inlineBlocks)
      : directives_(std::move(directives)), inlineBlocks_(std::move(inlineBlocks)) {}

  const QHash<QString, QStringList>& directives() const { return directives_; }
  const QSet<QString>& inlineBlocks() const { return inlineBlocks_; }
  // The first value of the directive (name compared in lower case), or nothing when absent.
  std::optional<QString> firstValue(const QString& name) const;

 private:
  QHash<QString, QStringList> directives_;
  QSet<QString> inlineBlocks_;
};

class OpenVpnConfigValidator {
 public:
  // True when the text has a "client" or a "remote" directive, or an inline <ca> block.
  bool isOpenVpnConfig(const QString& text) const;
  // Fails with FormatError naming the first missing piece.
  OpenVpnConfigValidation validate(const QString& text) const;

 private:
  static OpenVpnConfigValidation parse(const QString& text);
};
