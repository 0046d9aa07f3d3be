// The header fields of one API attempt: the ordered header map every API caller passes around,
// and the builder that puts "Accept", "User-Agent" and the client metadata in front of them.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>
#include <utility>

class MarluneClientMetadata;

// Header fields in the order they are sent. Names compare without regard to case, as HTTP
// defines them: setting a name already present replaces that entry's value in place and keeps
// the name as first written.
class MarluneHeaderMap {
 public:
  using Entry = std::pair<QString, QString>;

  MarluneHeaderMap() = default;
  MarluneHeaderMap(std::initializer_list<Entry> entries);

  void set(const QString& name, const QString& value);
  // Every entry of `other` set in turn.
  void setAll(const MarluneHeaderMap& other);
  void remove(QStringView name);

  std::optional<QString> value(QStringView name) const;
  bool contains(QStringView name) const;
  bool isEmpty() const { return entries_.isEmpty(); }
  qsizetype size() const { return entries_.size(); }
  const QList<Entry>& entries() const { return entries_; }
  QList<Entry>::const_iterator begin() const { return entries_.cbegin(); }
  QList<Entry>::const_iterator end() const { return entries_.cend(); }

  bool operator==(const MarluneHeaderMap& other) const = default;

 private:
  QList<Entry> entries_;
};

class MarluneApiHeaders {
 public:
  // "Accept", "User-Agent", the metadata fields, then the caller's headers; blank names and
  // values are dropped and line breaks never reach a value. A caller header replaces a built-in
  // one of the same name.
  static MarluneHeaderMap build(const MarluneHeaderMap& headers,
                                const MarluneClientMetadata& metadata);

  // The cleaning applied to both halves: entries with a blank name or value are dropped, runs of
  // CR/LF in a value become one blank, and the value is trimmed. Names are left as written.
  static MarluneHeaderMap safeHeaders(const MarluneHeaderMap& headers);
};
