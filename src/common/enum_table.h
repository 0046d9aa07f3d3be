// Names, labels and text forms of enumerations from one table per enum. An enum opts in by
// specialising EnumTable with its type name and one entry per value; `name()`, `label()`,
// `toString()` and `enumFromName()` then work for it, so no enum keeps a copied name switch.
//
//   template <>
//   struct EnumTable<VpnConnectionStage> {
//     static constexpr std::u16string_view typeName = u"VpnConnectionStage";
//     static constexpr EnumEntry<VpnConnectionStage> entries[] = {
//         {VpnConnectionStage::disconnected, u"disconnected", u"Disconnected"}, ...};
//   };
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

template <class E>
struct EnumEntry {
  E value;
  std::u16string_view name;   // the value's name, as it travels
  std::u16string_view label;  // the display label
};

// Specialised once per enumeration, next to its declaration.
template <class E>
struct EnumTable;

template <class E>
concept TabledEnum = requires {
  EnumTable<E>::typeName;
  EnumTable<E>::entries;
};

namespace common::detail {

inline QString fromView(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

template <TabledEnum E>
constexpr const EnumEntry<E>* entryOf(E value) {
  for (const auto& entry : EnumTable<E>::entries) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

}  // namespace common::detail

// Every value in table order, which is the declaration order.
template <TabledEnum E>
constexpr auto allValues() {
  constexpr std::size_t n = std::size(EnumTable<E>::entries);
  std::array<E, n> values{};
  for (std::size_t i = 0; i < n; ++i) values[i] = EnumTable<E>::entries[i].value;
  return values;
}

template <TabledEnum E>
QString name(E value) {
  const auto* entry = common::detail::entryOf(value);
  return entry ? common::detail::fromView(entry->name) : QString();
}

template <TabledEnum E>
QString label(E value) {
  const auto* entry = common::detail::entryOf(value);
  return entry ? common::detail::fromView(entry->label) : QString();
}

// "<TypeName>.<name>", the text form.
template <TabledEnum E>
QString toString(E value) {
  return common::detail::fromView(EnumTable<E>::typeName) + QLatin1Char('.') + name(value);
}

// The value with exactly this name, or nothing.
template <TabledEnum E>
std::optional<E> enumFromName(QStringView text) {
  for (const auto& entry : EnumTable<E>::entries) {
    if (text == QStringView(entry.name.data(), static_cast<qsizetype>(entry.name.size()))) {
      return entry.value;
    }
  }
  return std::nullopt;
}
