// Header fields in their sending order, names compared without regard to case.
#include "app/api/marlune_header_map.h"

// Duplicate names collapse in the list as they would through set(): {{"A","1"},{"a","2"}} yields
// one entry named "A" with value "2".
MarluneHeaderMap::MarluneHeaderMap(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) set(name, value);
}

// A linear scan per call, so building a map of n fields costs O(n²) comparisons; set() keeps at
// most one entry per name.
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

// Every case-insensitive match is removed, and a missing name is a no-op.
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

// True even for a present name whose value is empty.
bool MarluneHeaderMap::contains(QStringView name) const { return value(name).has_value(); }
