// The tags of the protocol payloads a catalog mapping meets, each worked out once per mapping.
// Part of the catalog mapper, not of the API.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/api/control_plane/catalog_mapping.h"

namespace control_plane::catalog_mapping {

// Objects met lately, by address: open addressing over a table of a power of two slots, emptied
// per region so that it stays small enough to be read from the processor's cache.
template <class T>
class AddressTable {
 public:
  const T* find(const void* key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) return slots_[i].value;
      if (!slots_[i].key) return nullptr;
    }
  }

  void insert(const void* key, const T* value) {
    if ((size_ + 1) * 2 > slots_.size()) resize(std::max(kMinSlots, slots_.size() * 2));
    std::size_t i = slotOf(key);
    while (slots_[i].key) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{key, value};
    ++size_;
  }

  void clear() {
    if (size_ == 0) return;
    // A large region leaves no large table behind for the small ones after it.
    std::size_t wanted = slots_.size();
    while (wanted > kMinSlots && wanted / 8 > size_) wanted /= 2;
    slots_.assign(wanted, Slot{});
    bits_ = std::countr_zero(wanted);
    size_ = 0;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    const T* value = nullptr;
  };
  static constexpr std::size_t kMinSlots = 64;

  std::size_t slotOf(const void* key) const {
    const auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    return static_cast<std::size_t>((h * 0x9e3779b97f4a7c15ULL) >> (64 - bits_));
  }

  void resize(std::size_t wanted) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(wanted));
    bits_ = std::countr_zero(wanted);
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.key) insert(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  int bits_ = 0;
  std::size_t size_ = 0;
};

// Hashes met, by open addressing over a power of two slots: a catalog of a real service's own
// payloads meets tens of thousands, and a node allocated for each cost more than the look-up.
class HashSet {
 public:
  // False when the hash was met before.
  bool insert(std::size_t hash) {
    if (hash == 0) return !std::exchange(hasZero_, true);  // 0 marks a free slot
    if ((size_ + 1) * 2 > slots_.size()) grow();
    return place(hash);
  }

 private:
  static constexpr std::size_t kMinSlots = 64;

  bool place(std::size_t hash) {
    const auto h = static_cast<std::uint64_t>(hash);
    std::size_t i = static_cast<std::size_t>((h * 0x9e3779b97f4a7c15ULL) >> (64 - bits_));
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == hash) return false;
      if (slots_[i] == 0) break;
    }
    slots_[i] = hash;
    ++size_;
    return true;
  }

  void grow() {
    std::vector<std::size_t> old =
        std::exchange(slots_, std::vector<std::size_t>(std::max(kMinSlots, slots_.size() * 2)));
    bits_ = std::countr_zero(slots_.size());
    size_ = 0;
    for (const std::size_t hash : old) {
      if (hash) place(hash);
    }
  }

  std::vector<std::size_t> slots_;
  int bits_ = 0;
  std::size_t size_ = 0;
  bool hasZero_ = false;
};

// The members the protocol tags are made of; the option tag is also made of the last.
constexpr std::string_view kProtocolTagMembers[] = {
    "id", "slug", "name", "protocol_type", "config_format", "category", "description", "access"};
// Those members of one payload, found in one pass, in list order; nullptr where missing or null.
using ProtocolProbe = std::array<const Json*, std::size(kProtocolTagMembers)>;

// What is made of the value of one text member ("slug" to "description"), shared by every
// payload with an identical value: a real service's payloads differ in their ids and limits and
// repeat their slugs, names and types, whose texts and tags are then made once per mapping.
class MemberText {
 public:
  explicit MemberText(const Json& value);

  const std::optional<QString>& text() const { return text_; }  // stringOf the value
  std::size_t textHash() const { return textHash_; }            // qHash of the text
  const std::string& json() const { return json_; }  // the text as the option tag writes it
  // The text in lower case and its qHash; tags::tag(key, text) by key. Made on first use; only
  // for a member with a text.
  const QString& lower() const;
  std::size_t lowerHash() const;
  const QString& tag(QLatin1String key) const;

 private:
  std::optional<QString> text_;
  std::size_t textHash_ = 0;
  std::string json_;
  mutable std::optional<QString> lower_;
  mutable std::size_t lowerHash_ = 0;
  // By the key's characters: a member is written under three keys at most.
  mutable std::array<std::pair<const char*, QString>, 4> tags_;
  mutable std::size_t tagCount_ = 0;
};

// The MemberText of each text member of a payload, in list order from "slug"; nullptr where the
// member is missing or null. They are a region's: what lasts past it no longer refers to them.
using MemberTexts = std::array<const MemberText*, std::size(kProtocolTagMembers) - 2>;

// The members of a protocol payload its tags are made of, each read once.
struct ProtocolMembers {
  ProtocolMembers(const ProtocolProbe& probe, const MemberTexts& texts)
      : id(intOf(probe[0] ? *probe[0] : nullJson())),
        slug(textOf(texts[0])),
        name(textOf(texts[1])),
        type(textOf(texts[2])),
        configFormat(textOf(texts[3])),
        category(textOf(texts[4])),
        description(textOf(texts[5])),
        texts(texts) {}

  static std::optional<QString> textOf(const MemberText* text) {
    return text ? text->text() : std::nullopt;
  }

  std::optional<int64_t> id;
  std::optional<QString> slug, name, type, configFormat, category, description;
  MemberTexts texts;
};

// One protocol payload's tags: its available-protocol tags, each beside the text it is told
// apart by, and the default-protocol tags of a location that defaults to it.
struct ProtocolTagTexts {
  struct Tag {
    std::optional<QString> key;  // nothing: the payload writes no such tag
    std::size_t keyHash = 0;
    QString text;
  };
  ProtocolTagTexts(const ProtocolProbe& probe, const MemberTexts& texts) : members(probe, texts) {}

  // protocolIdentityKey of the payload, the marker of its option tag.
  std::optional<QString> identity;
  std::size_t identityHash = 0;

  ProtocolMembers members;
  // The option tag's JSON members before "access", without the braces.
  std::string optionMembers;
  Tag id, type, slug, name;
  QString protocolType;
  VpnProtocol protocol = VpnProtocol::singBox;
  // Made on first use: only a location's default protocol writes them.
  mutable std::optional<QStringList> regionDefaultTags;  // without the protocol id and slug
  mutable std::optional<QStringList> serverDefaultTags;
};

// The tags of the protocol payloads met while mapping, worked out once per mapping for every
// payload with the same members: the same few protocols repeat on every server of a large
// catalog, and a payload of a real service's own (its own ids and access limits) is met several
// times while its location is built. Two levels: the members other than "access" make most tags,
// and with it the option tag, since a real service's payloads often differ in their access
// limits only. Payloads are told apart by those members only (a missing one reads as null), found
// by a hash of them; a payload met lately is found by its address. Every payload passed in must
// outlive the cache (the document, or a JsonArena of the same mapping). References stay valid
// while the cache lives.
class ProtocolTagCache {
  static constexpr std::size_t kCount = std::size(kProtocolTagMembers);
  static constexpr std::size_t kAccess = kCount - 1;  // "access" is listed last
  using Probe = ProtocolProbe;

 public:
  struct Found {
    const ProtocolTagTexts* texts;
    const ProtocolTagTexts::Tag* option;
  };

  Found of(const Json& payload);

  // Called between regions: what only the last region made is dropped, and payloads are found
  // by their members again, not by address. What `of` gave before is no longer valid.
  void endRegion();

 private:
  struct BaseEntry {
    Probe probe;  // into the first payload seen, which outlives the cache
    ProtocolTagTexts texts;
  };
  struct OptionEntry {
    Probe probe;
    const ProtocolTagTexts* texts;
    ProtocolTagTexts::Tag option;
  };

  template <class Entry>
  static const Entry* find(const std::unordered_multimap<std::size_t, Entry>& entries,
                           std::size_t hash, const Probe& probe, std::size_t count);

  // The compact JSON of a non-empty access object, empty text for anything else; written once
  // for every access object with the same members (payloads with ids of their own mostly
  // share their access).
  const std::string& accessText(const Json* access, std::size_t hash);

  // The MemberText of a text member's value, made once per region for identical values;
  // `hash` is the value's identityHash.
  const MemberText* memberText(const Json* value, std::size_t hash);

  // Texts kept for the whole mapping, made to refer to nothing of the region's.
  static void settle(ProtocolTagTexts& texts);

  // The listed members in list order, found in one pass over the payload.
  static Probe probeOf(const Json& payload);

  // The first `count` members alike.
  static bool matches(const Probe& kept, const Probe& probe, std::size_t count);

  std::unordered_multimap<std::size_t, BaseEntry> bases_;
  std::unordered_multimap<std::size_t, OptionEntry> options_;
  std::unordered_multimap<std::size_t, BaseEntry> regionBases_;
  std::unordered_multimap<std::size_t, OptionEntry> regionOptions_;
  HashSet metBefore_;  // the hashes of every payload met
  std::unordered_multimap<std::size_t, std::pair<const Json*, std::string>> accessTexts_;
  std::unordered_multimap<std::size_t, std::pair<const Json*, MemberText>> memberTexts_;
  std::string optionText_;
  AddressTable<OptionEntry> byAddress_;
};

// The available-protocol tags of the payloads, each tag once, in payload order.
void availableProtocolTags(TagWriter& out, const JsonObjectRefs& list, ProtocolTagCache& cache);

// The default-protocol tags of a location that defaults to this payload.
const QStringList& defaultProtocolTags(const ProtocolTagTexts& protocol, bool withProtocolTags);

}  // namespace control_plane::catalog_mapping
