// The ordered header map every API caller passes around.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>
#include <utility>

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
