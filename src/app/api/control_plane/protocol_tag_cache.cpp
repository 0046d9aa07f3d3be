// Worked out once per payload: the available-protocol tags, among them the option tag (the
// payload as compact JSON in base64url), and the default-protocol tags.
#include "app/api/control_plane/protocol_tag_cache.h"

#include <QByteArray>
#include <QHash>

namespace control_plane::catalog_mapping {

namespace {

// A text as a JSON string, as nlohmann's compact form writes it (non-ASCII as it is).
void appendJsonString(std::string& out, const QString& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const QByteArray utf8 = text.toUtf8();
  out += '"';
  for (const char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// "key:" and the bytes in base64url, padded with "=", written into the tag in one allocation.
QString base64UrlTag(QLatin1String key, const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::size_t n = bytes.size();
  QString text(key.size() + 1 + static_cast<qsizetype>((n + 2) / 3 * 4), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : key) *out++ = QLatin1Char(c);
  *out++ = u':';
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto put = [&out](std::uint32_t v, int chars) {
    for (int i = 0; i < 4; ++i) {
      *out++ = QLatin1Char(i < chars ? kAlphabet[(v >> (18 - 6 * i)) & 0x3f] : '=');
    }
  };
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) put(b[i] << 16 | b[i + 1] << 8 | b[i + 2], 4);
  if (n - i == 1) put(b[i] << 16, 2);
  if (n - i == 2) put(b[i] << 16 | b[i + 1] << 8, 3);
  return text;
}

// The offered protocol as compact JSON in base64url, decoded back by the protocol preference.
// Written directly: a JSON object built and dumped per payload cost more than the rest of its
// tags, and a real service's payloads differ from server to server.
// `text` is a buffer kept from payload to payload: in a large heap each short-lived allocation
// of its size is slow.
QString availableProtocolOptionTag(const ProtocolTagTexts& t, const std::string& accessText,
                                   std::string& text) {
  text.assign(1, '{');
  text += t.optionMembers;
  if (!accessText.empty()) {
    if (!t.optionMembers.empty()) text += ',';
    text += "\"access\":";
    text += accessText;
  }
  text += '}';
  return base64UrlTag(tags::kAvailableProtocolOption, text);
}

// The option tag's JSON members before "access" (see ProtocolTagTexts).
std::string optionMembersOf(const ProtocolMembers& m) {
  std::string text;
  const auto key = [&text](const char* name) {
    if (!text.empty()) text += ',';
    text += '"';
    text += name;
    text += "\":";
  };
  if (m.id) {
    key("id");
    text += std::to_string(*m.id);
  }
  for (std::size_t i = 0; i < m.texts.size(); ++i) {
    const MemberText* member = m.texts[i];
    if (!member || !member->text()) continue;
    key(kProtocolTagMembers[i + 1].data());
    text += member->json();
  }
  return text;
}

ProtocolTagTexts protocolTagTexts(const ProtocolProbe& probe, const MemberTexts& texts) {
  ProtocolTagTexts t(probe, texts);
  const ProtocolMembers& m = t.members;
  t.optionMembers = optionMembersOf(m);
  const MemberText* slug = m.slug ? m.texts[0] : nullptr;
  const MemberText* name = m.name ? m.texts[1] : nullptr;
  const MemberText* type = m.type ? m.texts[2] : nullptr;
  // The payload's identity (protocolIdentityKey) from the members read above.
  if (m.id) {
    t.identity = prefixedNumber(QLatin1String("id:"), {}, *m.id);
  } else if (slug) {
    t.identity = QStringLiteral("slug:") + *m.slug;
  } else if (type) {
    t.identity = QStringLiteral("type:") + type->lower();
  }
  if (t.identity) t.identityHash = qHash(*t.identity);
  // The ids are told apart among themselves by the identity, which is "id:" and the id.
  if (m.id) {
    t.id.key = t.identity;
    t.id.keyHash = t.identityHash;
    t.id.text = intTag(tags::kAvailableProtocolId, *m.id);
  }
  if (type) {
    t.type.key = type->lower();
    t.type.keyHash = type->lowerHash();
    t.type.text = type->tag(tags::kAvailableProtocolType);
  }
  for (const auto& [tag, member, key] : {std::tuple{&t.slug, slug, tags::kAvailableProtocolSlug},
                                         std::tuple{&t.name, name, tags::kAvailableProtocolName}}) {
    if (!member) continue;
    tag->key = member->text();
    tag->keyHash = member->textHash();
    tag->text = member->tag(key);
  }
  t.protocolType = m.type ? *m.type : m.configFormat.value_or(QStringLiteral("singbox"));
  t.protocol = protocolFor(t.protocolType, m.configFormat);
  return t;
}

// Markers already met, each with its hash: a region of a real service offers tens of protocols.
class SeenKeys {
 public:
  // False when the key was seen before.
  bool insert(const QString& key, std::size_t hash) {
    for (const auto& [h, k] : keys_) {
      if (h == hash && *k == key) return false;
    }
    keys_.emplace_back(hash, &key);
    return true;
  }

 private:
  std::vector<std::pair<std::size_t, const QString*>> keys_;  // into the cache's entries
};

}  // namespace

MemberText::MemberText(const Json& value) : text_(stringOf(value)) {
  if (!text_) return;
  textHash_ = qHash(*text_);
  appendJsonString(json_, *text_);
}

const QString& MemberText::lower() const {
  if (!lower_) {
    lower_ = text_->toLower();
    lowerHash_ = qHash(*lower_);
  }
  return *lower_;
}

std::size_t MemberText::lowerHash() const {
  lower();
  return lowerHash_;
}

const QString& MemberText::tag(QLatin1String key) const {
  for (std::size_t i = 0; i < tagCount_; ++i) {
    if (tags_[i].first == key.data()) return tags_[i].second;
  }
  // Written over the last when full, which no key list here comes near.
  auto& slot = tags_[tagCount_ < tags_.size() ? tagCount_++ : tags_.size() - 1];
  slot = {key.data(), tags::tag(key, *text_)};
  return slot.second;
}

template <class Entry>
const Entry* ProtocolTagCache::find(const std::unordered_multimap<std::size_t, Entry>& entries,
                                    std::size_t hash, const Probe& probe, std::size_t count) {
  for (auto [it, last] = entries.equal_range(hash); it != last; ++it) {
    if (matches(it->second.probe, probe, count)) return &it->second;
  }
  return nullptr;
}

ProtocolTagCache::Found ProtocolTagCache::of(const Json& payload) {
  if (const OptionEntry* known = byAddress_.find(&payload)) return {known->texts, &known->option};
  const Probe probe = probeOf(payload);
  std::array<std::size_t, kAccess> memberHashes{};
  std::size_t baseHash = 0;
  for (std::size_t i = 0; i < kAccess; ++i) {
    if (probe[i]) memberHashes[i] = identityHash(*probe[i]);
    baseHash = mixHash(baseHash, memberHashes[i]);
  }
  const std::size_t accessHash = probe[kAccess] ? identityHash(*probe[kAccess]) : 0;
  const std::size_t hash = mixHash(baseHash, accessHash);
  const OptionEntry* found = find(options_, hash, probe, kCount);
  if (!found) found = find(regionOptions_, hash, probe, kCount);
  if (!found) {
    // Kept for the whole mapping once met again after its region: a payload of a real
    // service's own is met in one region only, and what a region makes is freed for the next
    // region to reuse, where the processor's cache still holds it.
    const bool lasting = !metBefore_.insert(hash);
    const ProtocolTagTexts* texts = nullptr;
    if (const BaseEntry* base = find(bases_, baseHash, probe, kAccess)) {
      texts = &base->texts;
    } else if (const BaseEntry* own = find(regionBases_, baseHash, probe, kAccess)) {
      if (lasting) {
        // What lasts refers only to what lasts.
        ProtocolTagTexts& kept = bases_.emplace(baseHash, *own)->second.texts;
        settle(kept);
        texts = &kept;
      } else {
        texts = &own->texts;
      }
    } else {
      MemberTexts members{};
      for (std::size_t i = 0; i < members.size(); ++i) {
        members[i] = memberText(probe[i + 1], memberHashes[i + 1]);
      }
      ProtocolTagTexts& made =
          (lasting ? bases_ : regionBases_)
              .emplace(baseHash, BaseEntry{probe, protocolTagTexts(probe, members)})
              ->second.texts;
      if (lasting) settle(made);
      texts = &made;
    }
    ProtocolTagTexts::Tag option;
    if (texts->identity) {
      option.key = texts->identity;
      option.keyHash = texts->identityHash;
      option.text =
          availableProtocolOptionTag(*texts, accessText(probe[kAccess], accessHash), optionText_);
    }
    found = &(lasting ? options_ : regionOptions_)
                 .emplace(hash, OptionEntry{probe, texts, std::move(option)})
                 ->second;
  }
  byAddress_.insert(&payload, found);
  return {found->texts, &found->option};
}

void ProtocolTagCache::endRegion() {
  byAddress_.clear();
  regionOptions_.clear();
  regionBases_.clear();
  accessTexts_.clear();
  memberTexts_.clear();
}

void ProtocolTagCache::settle(ProtocolTagTexts& texts) {
  // The default tags are the only texts made after the payload's own: made now, while the
  // member texts they are made of are there.
  defaultProtocolTags(texts, false);
  defaultProtocolTags(texts, true);
  texts.members.texts = {};
}

const std::string& ProtocolTagCache::accessText(const Json* access, std::size_t hash) {
  static const std::string kNone;
  if (!access || !access->is_object() || access->empty()) return kNone;
  for (auto [it, last] = accessTexts_.equal_range(hash); it != last; ++it) {
    if (identical(*it->second.first, *access)) return it->second.second;
  }
  return accessTexts_
      .emplace(hash,
               std::pair{access, access->dump(-1, ' ', false, Json::error_handler_t::replace)})
      ->second.second;
}

const MemberText* ProtocolTagCache::memberText(const Json* value, std::size_t hash) {
  if (!value) return nullptr;
  for (auto [it, last] = memberTexts_.equal_range(hash); it != last; ++it) {
    if (identical(*it->second.first, *value)) return &it->second.second;
  }
  return &memberTexts_.emplace(hash, std::pair<const Json*, MemberText>(value, MemberText(*value)))
              ->second.second;
}

ProtocolTagCache::Probe ProtocolTagCache::probeOf(const Json& payload) {
  Probe out{};
  if (!payload.is_object()) return out;
  for (const auto& [name, value] : payload.items()) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (name == kProtocolTagMembers[i]) {
        if (!value.is_null()) out[i] = &value;
        break;
      }
    }
  }
  return out;
}

bool ProtocolTagCache::matches(const Probe& kept, const Probe& probe, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!kept[i] != !probe[i]) return false;
    if (kept[i] && kept[i] != probe[i] && !identical(*kept[i], *probe[i])) return false;
  }
  return true;
}

void availableProtocolTags(TagWriter& out, const JsonObjectRefs& list, ProtocolTagCache& cache) {
  // One set of seen markers per kind ("option:", "id:", "type:", "slug:", "name:").
  SeenKeys options, ids, types, slugs, names;
  const auto write = [&out](const ProtocolTagTexts::Tag& tag, SeenKeys& seen) {
    if (tag.key && seen.insert(*tag.key, tag.keyHash)) out.addText(tag.text);
  };
  for (const Json* payload : list) {
    const auto [found, option] = cache.of(*payload);
    const ProtocolTagTexts& texts = *found;
    write(*option, options);
    write(texts.id, ids);
    write(texts.type, types);
    write(texts.slug, slugs);
    write(texts.name, names);
  }
}

// The default-protocol tags of a location that defaults to this payload.
const QStringList& defaultProtocolTags(const ProtocolTagTexts& protocol, bool withProtocolTags) {
  std::optional<QStringList>& made =
      withProtocolTags ? protocol.serverDefaultTags : protocol.regionDefaultTags;
  if (made) return *made;
  const ProtocolMembers& m = protocol.members;
  // A member's tag is shared with every payload of the same value.
  QStringList list;
  list.reserve(7);
  TagWriter out(list);
  const auto addMember = [&m, &out](std::size_t member, const std::optional<QString>& value,
                                    QLatin1String key) {
    if (value) out.addText(m.texts[member]->tag(key));
  };
  out.addIf(tags::kDefaultProtocolId, m.id);
  addMember(0, m.slug, tags::kDefaultProtocolSlug);
  if (withProtocolTags) {
    out.addIf(tags::kProtocolId, m.id);
    addMember(0, m.slug, tags::kProtocolSlug);
  }
  if (m.type) {
    out.addText(m.texts[2]->tag(tags::kProtocolType));
  } else if (m.configFormat) {
    out.addText(m.texts[3]->tag(tags::kProtocolType));
  } else {
    out.add(tags::kProtocolType, protocol.protocolType);
  }
  addMember(1, m.name, tags::kDefaultProtocolName);
  addMember(4, m.category, tags::kDefaultProtocolCategory);
  made = std::move(list);
  return *made;
}

}  // namespace control_plane::catalog_mapping
