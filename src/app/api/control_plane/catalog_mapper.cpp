// Maps the access summary to catalog profiles, protocols, DNS profiles, the security policy and
// the account label, and catalog profiles back to issue selections. The summary can hold tens of
// thousands of servers: it is read in place through references and indexed once per call.
#include "app/api/control_plane/catalog_mapper.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/api/control_plane/json.h"
#include "app/api/control_plane/profile_tags.h"

namespace control_plane {

namespace {

namespace tags = profile_tags;
using std::int64_t;

// A protocol without a rank sorts after every ranked one.
constexpr int64_t kUnrankedProtocol = 9999;

const QString kAccessUnavailable = QStringLiteral("Access unavailable");

const Json& emptyObject() {
  static const Json kEmpty = Json::object();
  return kEmpty;
}

const Json& nullJson() {
  static const Json kNull;
  return kNull;
}

// Values made while mapping (completed server records, merged protocol payloads), kept until the
// mapping ends: what refers to them, and the caches that know objects by address, stay valid.
using JsonArena = std::deque<Json>;

// ---- small readers ------------------------------------------------------------------------

// The first key of `object` whose readString is present.
std::optional<QString> readFirstString(const Json& object,
                                       std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    if (auto value = readString(object, key)) return value;
  }
  return std::nullopt;
}

// The first member among `keys` that is an object (even an empty one).
const Json* firstObject(const Json& object, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    const Json& value = field(object, key);
    if (value.is_object()) return &value;
  }
  return nullptr;
}

std::optional<QString> intText(const std::optional<int64_t>& value) {
  if (!value) return std::nullopt;
  return QString::number(*value);
}

std::optional<QString> boolText(const std::optional<bool>& value) {
  if (!value) return std::nullopt;
  return *value ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<QString> upper(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toUpper();
}

// A list's items as trimmed texts (empty and null items dropped); another value as one text.
QStringList stringList(const Json& value) {
  QStringList out;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (auto text = stringOf(item)) out.push_back(*text);
    }
  } else if (auto text = stringOf(value)) {
    out.push_back(*text);
  }
  return out;
}

// A list's items that are (or parse as) integers; another value as one integer.
std::vector<int64_t> intList(const Json& value) {
  std::vector<int64_t> out;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (auto number = intOf(item)) out.push_back(*number);
    }
  } else if (auto number = intOf(value)) {
    out.push_back(*number);
  }
  return out;
}

// Lower case a-z and digits joined by single "-"; nothing when no such character is left.
std::optional<QString> stableSlug(const QString& text) {
  const QString lowered = text.trimmed().toLower();
  QString slug;
  bool gap = false;
  for (const QChar c : lowered) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
      if (gap && !slug.isEmpty()) slug += u'-';
      gap = false;
      slug += c;
    } else {
      gap = true;
    }
  }
  if (slug.isEmpty()) return std::nullopt;
  return slug;
}

bool isEmptyValue(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_array() || value.is_object()) return value.empty();
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  return false;
}

// Equal in kind as well as in value. nlohmann's == takes 7.0 for 7 and -0.0 for 0, which the
// readers tell apart (readInt and readBool give nothing for a real, and a value kept as received
// is written in its own form), so what is worked out of a payload is shared only on this.
bool identical(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto j = b.items().begin();
      for (const auto& [key, value] : a.items()) {
        if (key != j.key() || !identical(value, j.value())) return false;
        ++j;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!identical(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return x == y && std::signbit(x) == std::signbit(y);
    }
    default:
      return a == b;
  }
}

std::size_t mixHash(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A hash that identical values share.
std::size_t identityHash(const Json& value) {
  std::size_t h = static_cast<std::size_t>(value.type());
  switch (value.type()) {
    case Json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        h = mixHash(mixHash(h, std::hash<std::string>()(key)), identityHash(member));
      }
      return h;
    case Json::value_t::array:
      for (const Json& item : value) h = mixHash(h, identityHash(item));
      return h;
    case Json::value_t::string:
      return mixHash(h, std::hash<std::string>()(value.get_ref<const std::string&>()));
    case Json::value_t::boolean:
      return mixHash(h, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return mixHash(h, static_cast<std::size_t>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return mixHash(h, static_cast<std::size_t>(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return mixHash(h, std::hash<double>()(value.get<double>()) ^
                            (std::signbit(value.get<double>()) ? 1 : 0));
    default:
      return h;
  }
}

std::optional<int64_t> guestSpeedLimitKbps(const Json& access) {
  if (auto v = readInt(access, "guest_speed_limit_kbps")) return v;
  return readInt(access, "speed_limit_kbps");
}

std::optional<int64_t> guestDailyDataLimitMb(const Json& access) {
  for (const auto key :
       {"guest_daily_data_limit_mb", "guest_daily_mb_cap", "daily_data_limit_mb", "daily_mb_cap"}) {
    if (auto v = readInt(access, key)) return v;
  }
  return std::nullopt;
}

// A handful of texts already written; the lists per profile are short, so a linear search is
// cheaper than a hash set allocated per profile.
class SeenTexts {
 public:
  // False when the text was seen before.
  bool insert(const QString& text) {
    if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return false;
    texts_.push_back(text);
    return true;
  }

 private:
  std::vector<QString> texts_;
};

// ---- tag list -----------------------------------------------------------------------------

class TagWriter {
 public:
  TagWriter() : tags_(&own_) {}
  // Writes into `buffer`, emptied first: a list kept from profile to profile, so that only the
  // finished list is allocated, at its size (a large allocation per profile costs the most).
  explicit TagWriter(QStringList& buffer) : tags_(&buffer) { buffer.clear(); }

  void bare(QLatin1String word) { tags_->push_back(QString(word)); }
  void add(QLatin1String key, const QString& value) { tags_->push_back(tags::tag(key, value)); }
  void addIf(QLatin1String key, const std::optional<QString>& value) {
    if (value) add(key, *value);
  }
  void addIf(QLatin1String key, const std::optional<int64_t>& value) { addIf(key, intText(value)); }
  void addText(QString tagText) { tags_->push_back(std::move(tagText)); }
  void addTexts(const QStringList& texts) { tags_->append(texts); }
  QStringList take() {
    QStringList out(tags_->cbegin(), tags_->cend());
    tags_->clear();
    return out;
  }

 private:
  QStringList own_;
  QStringList* tags_;
};

// ---- protocols ----------------------------------------------------------------------------

VpnProtocol protocolFor(const QString& type, const std::optional<QString>& configFormat) {
  const QString t = type.toLower();
  if (t == u"wireguard" || t == u"amneziawg") return VpnProtocol::wireGuard;
  if (t == u"openvpn") return VpnProtocol::openVpn;
  if (t == u"vless") return VpnProtocol::vless;
  if (t == u"vmess") return VpnProtocol::vmess;
  if (t == u"trojan") return VpnProtocol::trojan;
  if (t == u"shadowsocks") return VpnProtocol::shadowsocks;
  if (t == u"hysteria2") return VpnProtocol::hysteria2;
  const QString format = configFormat ? configFormat->toLower() : QString();
  if (format == u"openvpn") return VpnProtocol::openVpn;
  if (format == u"wireguard") return VpnProtocol::wireGuard;
  return VpnProtocol::singBox;
}

// protocol_type, else config_format, else "singbox".
QString protocolTypeOf(const Json& payload) {
  if (auto type = readFirstString(payload, {"protocol_type", "config_format"})) return *type;
  return QStringLiteral("singbox");
}

std::shared_ptr<const ControlPlaneProtocolAccess> protocolAccessFromPayload(const Json& payload) {
  const Json& access = asMapRef(field(payload, "access"));
  if (access.empty()) return ControlPlaneProtocolAccess::empty();
  return std::make_shared<const ControlPlaneProtocolAccess>(
      readBool(access, "can_connect"), readBool(access, "guest_allowed"),
      readString(access, "reason"), guestSpeedLimitKbps(access), guestDailyDataLimitMb(access),
      access);
}

std::optional<QString> protocolIdentityKey(const Json& payload) {
  if (auto id = readInt(payload, "id")) return QStringLiteral("id:") + QString::number(*id);
  if (auto slug = readString(payload, "slug")) return QStringLiteral("slug:") + *slug;
  if (auto type = readString(payload, "protocol_type")) {
    return QStringLiteral("type:") + type->toLower();
  }
  return std::nullopt;
}

// Two reports of one protocol's access: it may be used when either says so.
Json mergeProtocolAccessPayload(const Json& a, const Json& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const auto mergeFlag = [](std::optional<bool> x, std::optional<bool> y) -> std::optional<bool> {
    if (x && y) return *x || *y;
    return x ? x : y;
  };
  const auto canConnect = mergeFlag(readBool(a, "can_connect"), readBool(b, "can_connect"));
  const auto guestAllowed = mergeFlag(readBool(a, "guest_allowed"), readBool(b, "guest_allowed"));
  const Json& limits = readBool(a, "guest_allowed") == true   ? a
                       : readBool(b, "guest_allowed") == true ? b
                                                              : a;
  Json merged = a;
  for (const auto& [key, value] : b.items()) merged[key] = value;
  if (canConnect) merged["can_connect"] = *canConnect;
  if (guestAllowed) merged["guest_allowed"] = *guestAllowed;
  if (guestAllowed == true) {
    if (auto speed = guestSpeedLimitKbps(limits)) merged["guest_speed_limit_kbps"] = *speed;
    if (auto daily = guestDailyDataLimitMb(limits)) merged["guest_daily_data_limit_mb"] = *daily;
  }
  if (canConnect == true || guestAllowed == true) merged["reason"] = nullptr;
  return merged;
}

// True when mergeProtocolAccessPayload(a, b) is `a` itself, told without building it; false
// also where it cannot be told so cheaply. `a` and `b` are objects.
bool accessMergeKeeps(const Json& a, const Json& b) {
  if (b.empty()) return true;
  if (a.empty()) return false;
  // The members the merge writes over what b brings, as mergeProtocolAccessPayload does.
  const auto aAllowed = readBool(a, "guest_allowed");
  const auto bAllowed = readBool(b, "guest_allowed");
  const auto merge = [](std::optional<bool> x, std::optional<bool> y) -> std::optional<bool> {
    if (x && y) return *x || *y;
    return x ? x : y;
  };
  const auto canConnect = merge(readBool(a, "can_connect"), readBool(b, "can_connect"));
  const auto guestAllowed = merge(aAllowed, bAllowed);
  const Json& limits = aAllowed == true ? a : bAllowed == true ? b : a;
  std::array<std::pair<std::string_view, Json>, 5> written;
  std::size_t count = 0;
  if (canConnect) written[count++] = {"can_connect", Json(*canConnect)};
  if (guestAllowed) written[count++] = {"guest_allowed", Json(*guestAllowed)};
  if (guestAllowed == true) {
    if (auto speed = guestSpeedLimitKbps(limits)) {
      written[count++] = {"guest_speed_limit_kbps", Json(*speed)};
    }
    if (auto daily = guestDailyDataLimitMb(limits)) {
      written[count++] = {"guest_daily_data_limit_mb", Json(*daily)};
    }
  }
  if (canConnect == true || guestAllowed == true) written[count++] = {"reason", Json(nullptr)};
  const auto writtenValue = [&](std::string_view key) -> const Json* {
    for (std::size_t i = 0; i < count; ++i) {
      if (written[i].first == key) return &written[i].second;
    }
    return nullptr;
  };
  const auto keeps = [&a](std::string_view key, const Json& value) {
    const auto it = a.find(key);
    return it != a.end() && identical(*it, value);
  };
  for (const auto& [key, value] : b.items()) {
    const Json* over = writtenValue(key);
    if (!keeps(key, over ? *over : value)) return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!keeps(written[i].first, written[i].second)) return false;
  }
  return true;
}

// The first report of each key wins; the access objects are merged. Nothing when `existing`
// would come out as it was.
std::optional<Json> mergedProtocolPayload(const Json& existing, const Json& incoming) {
  bool added = false;
  for (const auto& [key, value] : incoming.items()) {
    if (key != "access" && !existing.contains(key)) {
      added = true;
      break;
    }
  }
  const Json& existingAccess = asMapRef(field(existing, "access"));
  const Json& incomingAccess = asMapRef(field(incoming, "access"));
  // The servers of a region mostly report one protocol with limits of their own that the
  // merge overrides: told without building the merged access.
  if (!added && accessMergeKeeps(existingAccess, incomingAccess)) return std::nullopt;
  Json access = mergeProtocolAccessPayload(existingAccess, incomingAccess);
  const bool accessChanged = !access.empty() && !identical(access, field(existing, "access"));
  if (!added && !accessChanged) return std::nullopt;
  Json merged = existing;
  for (const auto& [key, value] : incoming.items()) {
    if (key != "access" && !existing.contains(key)) merged[key] = value;
  }
  if (!access.empty()) merged["access"] = std::move(access);
  return merged;
}

// The payload with the lowest rank; the earlier one among equals.
const Json& preferredProtocolPayload(const JsonObjectRefs& list) {
  const auto rank = [](const Json& payload) {
    if (auto r = readInt(field(payload, "preference"), "rank")) return *r;
    if (auto r = readInt(payload, "sort_order")) return *r;
    return kUnrankedProtocol;
  };
  const Json* best = list.front();
  int64_t bestRank = rank(*best);
  for (const Json* payload : list) {
    const int64_t r = rank(*payload);
    if (r < bestRank) {
      best = payload;
      bestRank = r;
    }
  }
  return *best;
}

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

// The members the protocol tags are made of; the option tag is also made of the last.
constexpr std::string_view kProtocolTagMembers[] = {
    "id", "slug", "name", "protocol_type", "config_format", "category", "description", "access"};
// Those members of one payload, found in one pass, in list order; nullptr where missing or null.
using ProtocolProbe = std::array<const Json*, std::size(kProtocolTagMembers)>;

// The members of a protocol payload its tags are made of, each read once.
struct ProtocolMembers {
  explicit ProtocolMembers(const ProtocolProbe& probe)
      : id(intOf(at(probe, 0))),
        slug(stringOf(at(probe, 1))),
        name(stringOf(at(probe, 2))),
        type(stringOf(at(probe, 3))),
        configFormat(stringOf(at(probe, 4))),
        category(stringOf(at(probe, 5))),
        description(stringOf(at(probe, 6))) {}

  static const Json& at(const ProtocolProbe& probe, std::size_t i) {
    return probe[i] ? *probe[i] : nullJson();
  }

  std::optional<int64_t> id;
  std::optional<QString> slug, name, type, configFormat, category, description;
};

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
QString availableProtocolOptionTag(const ProtocolMembers& m, const std::string& accessText,
                                   std::string& text) {
  text.assign(1, '{');
  const auto key = [&text](const char* name) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += name;
    text += "\":";
  };
  if (m.id) {
    key("id");
    text += std::to_string(*m.id);
  }
  for (const auto& [name, value] : {std::pair{"slug", &m.slug},
                                    {"name", &m.name},
                                    {"protocol_type", &m.type},
                                    {"config_format", &m.configFormat},
                                    {"category", &m.category},
                                    {"description", &m.description}}) {
    if (!*value) continue;
    key(name);
    appendJsonString(text, **value);
  }
  if (!accessText.empty()) {
    key("access");
    text += accessText;
  }
  text += '}';
  return base64UrlTag(tags::kAvailableProtocolOption, text);
}

// One protocol payload's tags: its available-protocol tags, each beside the text it is told
// apart by, and the default-protocol tags of a location that defaults to it.
struct ProtocolTagTexts {
  struct Tag {
    std::optional<QString> key;  // nothing: the payload writes no such tag
    std::size_t keyHash = 0;
    QString text;
  };
  explicit ProtocolTagTexts(const ProtocolProbe& probe) : members(probe) {}

  // protocolIdentityKey of the payload, the marker of its option tag.
  std::optional<QString> identity;
  std::size_t identityHash = 0;

  ProtocolMembers members;
  Tag id, type, slug, name;
  QString protocolType;
  VpnProtocol protocol = VpnProtocol::singBox;
  // Made on first use: only a location's default protocol writes them.
  mutable std::optional<QStringList> regionDefaultTags;  // without the protocol id and slug
  mutable std::optional<QStringList> serverDefaultTags;
};

ProtocolTagTexts protocolTagTexts(const ProtocolProbe& probe) {
  ProtocolTagTexts t(probe);
  const ProtocolMembers& m = t.members;
  const auto set = [](ProtocolTagTexts::Tag& tag, QString key, QLatin1String tagKey,
                      const QString& value) {
    tag.keyHash = qHash(key);
    tag.key = std::move(key);
    tag.text = tags::tag(tagKey, value);
  };
  const std::optional<QString> idText = intText(m.id);
  // The payload's identity (protocolIdentityKey) from the members read above.
  if (idText) {
    t.identity = QStringLiteral("id:") + *idText;
  } else if (m.slug) {
    t.identity = QStringLiteral("slug:") + *m.slug;
  } else if (m.type) {
    t.identity = QStringLiteral("type:") + m.type->toLower();
  }
  if (t.identity) t.identityHash = qHash(*t.identity);
  if (idText) set(t.id, *idText, tags::kAvailableProtocolId, *idText);
  if (m.type) set(t.type, m.type->toLower(), tags::kAvailableProtocolType, *m.type);
  if (m.slug) set(t.slug, *m.slug, tags::kAvailableProtocolSlug, *m.slug);
  if (m.name) set(t.name, *m.name, tags::kAvailableProtocolName, *m.name);
  t.protocolType = m.type ? *m.type : m.configFormat.value_or(QStringLiteral("singbox"));
  t.protocol = protocolFor(t.protocolType, m.configFormat);
  return t;
}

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

  Found of(const Json& payload) {
    if (const OptionEntry* known = byAddress_.find(&payload)) return {known->texts, &known->option};
    const Probe probe = probeOf(payload);
    std::size_t baseHash = 0;
    for (std::size_t i = 0; i < kAccess; ++i) {
      baseHash = mixHash(baseHash, probe[i] ? identityHash(*probe[i]) : 0);
    }
    const std::size_t accessHash = probe[kAccess] ? identityHash(*probe[kAccess]) : 0;
    const std::size_t hash = mixHash(baseHash, accessHash);
    const OptionEntry* found = find(options_, hash, probe, kCount);
    if (!found) found = find(regionOptions_, hash, probe, kCount);
    if (!found) {
      // Kept for the whole mapping once met again after its region: a payload of a real
      // service's own is met in one region only, and what a region makes is freed for the next
      // region to reuse, where the processor's cache still holds it.
      const bool lasting = !metBefore_.insert(hash).second;
      const ProtocolTagTexts* texts = nullptr;
      if (const BaseEntry* base = find(bases_, baseHash, probe, kAccess)) {
        texts = &base->texts;
      } else if (const BaseEntry* own = find(regionBases_, baseHash, probe, kAccess)) {
        // What lasts refers only to what lasts.
        texts = lasting ? &bases_.emplace(baseHash, *own)->second.texts : &own->texts;
      } else {
        texts = &(lasting ? bases_ : regionBases_)
                     .emplace(baseHash, BaseEntry{probe, protocolTagTexts(probe)})
                     ->second.texts;
      }
      ProtocolTagTexts::Tag option;
      if (texts->identity) {
        option.key = texts->identity;
        option.keyHash = texts->identityHash;
        option.text = availableProtocolOptionTag(
            texts->members, accessText(probe[kAccess], accessHash), optionText_);
      }
      found = &(lasting ? options_ : regionOptions_)
                   .emplace(hash, OptionEntry{probe, texts, std::move(option)})
                   ->second;
    }
    byAddress_.insert(&payload, found);
    return {found->texts, &found->option};
  }

  // Called between regions: what only the last region made is dropped, and payloads are found
  // by their members again, not by address. What `of` gave before is no longer valid.
  void endRegion() {
    byAddress_.clear();
    regionOptions_.clear();
    regionBases_.clear();
    accessTexts_.clear();
  }

 private:
  template <class Entry>
  static const Entry* find(const std::unordered_multimap<std::size_t, Entry>& entries,
                           std::size_t hash, const Probe& probe, std::size_t count) {
    for (auto [it, last] = entries.equal_range(hash); it != last; ++it) {
      if (matches(it->second.probe, probe, count)) return &it->second;
    }
    return nullptr;
  }

  // The compact JSON of a non-empty access object, empty text for anything else; written once
  // for every access object with the same members (payloads with ids of their own mostly
  // share their access).
  const std::string& accessText(const Json* access, std::size_t hash) {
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

  struct BaseEntry {
    Probe probe;  // into the first payload seen, which outlives the cache
    ProtocolTagTexts texts;
  };
  struct OptionEntry {
    Probe probe;
    const ProtocolTagTexts* texts;
    ProtocolTagTexts::Tag option;
  };

  // The listed members in list order, found in one pass over the payload.
  static Probe probeOf(const Json& payload) {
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

  // The first `count` members alike.
  static bool matches(const Probe& kept, const Probe& probe, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!kept[i] != !probe[i]) return false;
      if (kept[i] && kept[i] != probe[i] && !identical(*kept[i], *probe[i])) return false;
    }
    return true;
  }

  std::unordered_multimap<std::size_t, BaseEntry> bases_;
  std::unordered_multimap<std::size_t, OptionEntry> options_;
  std::unordered_multimap<std::size_t, BaseEntry> regionBases_;
  std::unordered_multimap<std::size_t, OptionEntry> regionOptions_;
  std::unordered_set<std::size_t> metBefore_;  // the hashes of every payload met
  std::unordered_multimap<std::size_t, std::pair<const Json*, std::string>> accessTexts_;
  std::string optionText_;
  AddressTable<OptionEntry> byAddress_;
};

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

// The top-level protocols by id, slug and type, built once per summary.
struct ProtocolIndex {
  explicit ProtocolIndex(const JsonObjectRefs& protocols) {
    for (const Json* p : protocols) {
      if (auto id = readInt(*p, "id")) byId.insert(*id, p);
      if (auto slug = readString(*p, "slug")) bySlug.insert(*slug, p);
      if (auto type = readString(*p, "protocol_type")) {
        const QString key = type->toLower();
        if (!byType.contains(key)) byType.insert(key, p);
      }
    }
  }
  QHash<int64_t, const Json*> byId;
  QHash<QString, const Json*> bySlug;
  QHash<QString, const Json*> byType;
};

// The protocols of a location in first-seen order, one entry per protocol identity. Payloads
// are kept by reference; an entry is copied (into the arena) only when a merge changes it.
class ProtocolCollector {
 public:
  explicit ProtocolCollector(JsonArena& arena) : arena_(arena) {}

  // `payload` must outlive the mapping (the document or the arena).
  void add(const Json& payload) {
    std::optional<QString> key = protocolIdentityKey(payload);
    if (!key) return;
    if (const auto it = positions_.constFind(*key); it != positions_.constEnd()) {
      Entry& entry = entries_[*it];
      // Merging is a function of the two payloads: one that left the entry as it was leaves
      // it so again until another one changes it, and the servers of a region mostly repeat
      // the same payloads.
      // The access object first: where the servers' reports differ, they mostly differ there.
      if (entry.settled && (entry.settled == &payload ||
                            (identical(field(*entry.settled, "access"), field(payload, "access")) &&
                             identical(*entry.settled, payload)))) {
        return;
      }
      std::optional<Json> merged = mergedProtocolPayload(*entry.current, payload);
      if (!merged) {
        entry.settled = &payload;
        return;
      }
      if (entry.own) {
        *entry.own = std::move(*merged);
      } else {
        entry.own = &arena_.emplace_back(std::move(*merged));
        entry.current = entry.own;
      }
      entry.settled = nullptr;
      return;
    }
    positions_.insert(std::move(*key), entries_.size());
    entries_.push_back(Entry{&payload, nullptr, nullptr});
  }

  // Servers and regions may name protocols by id, slug or type only; those are completed from
  // the top-level list, or kept as the bare reference.
  void addReferences(const Json& owner, const ProtocolIndex& index, bool typesOnly) {
    if (!typesOnly) {
      for (const int64_t id : intList(field(owner, "protocol_ids"))) {
        if (const Json* p = index.byId.value(id)) {
          add(*p);
        } else {
          add(arena_.emplace_back(Json{{"id", id}}));
        }
      }
      for (const QString& slug : stringList(field(owner, "protocol_slugs"))) {
        if (const Json* p = index.bySlug.value(slug)) {
          add(*p);
        } else {
          add(arena_.emplace_back(Json{{"slug", slug}}));
        }
      }
    }
    for (const QString& type : stringList(field(owner, "protocol_types"))) {
      if (const Json* p = index.byType.value(type.toLower())) {
        add(*p);
      } else {
        add(arena_.emplace_back(Json{{"protocol_type", type}}));
      }
    }
  }

  JsonObjectRefs list() const {
    JsonObjectRefs out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(entry.current);
    return out;
  }

 private:
  struct Entry {
    const Json* current;  // the payload as merged so far
    Json* own;            // the entry's copy in the arena, once a merge changed it
    const Json* settled;  // the last payload whose merge left the entry as it was
  };
  JsonArena& arena_;
  std::vector<Entry> entries_;
  QHash<QString, std::size_t> positions_;
};

JsonObjectRefs availableProtocolsForRegion(const Json& region, const ProtocolIndex& index,
                                           const JsonObjectRefs& regionServers, JsonArena& arena) {
  ProtocolCollector collector(arena);
  for (const Json* server : regionServers) {
    for (const Json* p : asMapListView(field(*server, "protocols"))) collector.add(*p);
    collector.addReferences(*server, index, false);
  }
  // The region's own protocols, ids and slugs are not consulted, only its types.
  collector.addReferences(region, index, true);
  return collector.list();
}

// ---- access, filters, groups, categories --------------------------------------------------

// What accessTierTags reads of an object: can_connect, guest_allowed, reason, then the keys
// guestSpeedLimitKbps and guestDailyDataLimitMb read, in their order.
constexpr std::string_view kAccessMembers[] = {"can_connect",
                                               "guest_allowed",
                                               "reason",
                                               "guest_speed_limit_kbps",
                                               "speed_limit_kbps",
                                               "guest_daily_data_limit_mb",
                                               "guest_daily_mb_cap",
                                               "daily_data_limit_mb",
                                               "daily_mb_cap"};

// Access rights from each object, its "access" and its "access_policy"; an identical tag is
// written once, so one key may carry different values from different objects.
void accessTierTags(TagWriter& out, const JsonObjectRefs& objects) {
  SeenTexts written;
  const auto write = [&](QLatin1String key, const std::optional<QString>& value) {
    if (!value) return;
    QString text = tags::tag(key, *value);
    if (written.insert(text)) out.addText(std::move(text));
  };
  for (const Json* object : objects) {
    for (const Json* source :
         {object, &field(*object, "access"), &field(*object, "access_policy")}) {
      if (!source->is_object()) continue;
      // The members read below, found in one pass: a server object has many others.
      std::array<const Json*, std::size(kAccessMembers)> found{};
      for (const auto& [name, value] : source->items()) {
        for (std::size_t i = 0; i < found.size(); ++i) {
          if (name == kAccessMembers[i]) {
            if (!found[i]) found[i] = &value;
            break;
          }
        }
      }
      const auto at = [&found](std::size_t i) -> const Json& {
        return found[i] ? *found[i] : nullJson();
      };
      const auto firstInt = [&at](std::size_t from, std::size_t to) -> std::optional<int64_t> {
        for (std::size_t i = from; i < to; ++i) {
          if (auto v = intOf(at(i))) return v;
        }
        return std::nullopt;
      };
      write(tags::kCanConnect, boolText(boolOf(at(0))));
      write(tags::kGuestAllowed, boolText(boolOf(at(1))));
      write(tags::kAccessReason, stringOf(at(2)));
      write(tags::kGuestSpeedLimitKbps, intText(firstInt(3, 5)));
      write(tags::kGuestDailyDataLimitMb, intText(firstInt(5, 9)));
    }
  }
}

void connectFilterTags(TagWriter& out, const Json& filters) {
  out.addIf(tags::kFilterSelectionMode, readString(filters, "selection_mode"));
  out.addIf(tags::kFilterRegionId, readInt(filters, "region_id"));
  out.addIf(tags::kFilterRegionSlug, readString(filters, "region_slug"));
  out.addIf(tags::kFilterServerId, readInt(filters, "server_id"));
  out.addIf(tags::kFilterServerSlug, readString(filters, "server_slug"));
  out.addIf(tags::kFilterServerCategoryId, readInt(filters, "server_category_id"));
  out.addIf(tags::kFilterServerCategorySlug, readString(filters, "server_category_slug"));
  out.addIf(tags::kFilterProtocolId, readInt(filters, "protocol_id"));
  out.addIf(tags::kFilterProtocolSlug, readString(filters, "protocol_slug"));
}

// Groups and categories are told apart by slug, else id, else name.
std::optional<QString> groupingKey(const Json& object) {
  if (auto slug = readString(object, "slug")) return slug;
  if (auto id = intText(readInt(object, "id"))) return id;
  return readString(object, "name");
}

JsonObjectRefs groupsForRegion(const Json& region, const JsonObjectRefs& regionServers,
                               JsonArena& arena) {
  JsonObjectRefs groups;
  QSet<QString> keys;
  const auto consider = [&](const Json& candidate) {
    if (candidate.empty()) return false;
    const auto key = groupingKey(candidate);
    if (!key || keys.contains(*key)) return false;
    keys.insert(*key);
    groups.push_back(&candidate);
    return true;
  };
  for (const Json* g : asMapListView(field(region, "groups"))) consider(*g);
  for (const Json* g : asMapListView(field(region, "server_groups"))) consider(*g);
  if (const Json* g = firstObject(region, {"group", "server_group", "location_group"})) {
    consider(*g);
  }
  if (auto name = readFirstString(region, {"server_group_name", "group_name"})) {
    Json named = Json::object();
    named["name"] = *name;
    if (auto slug = readString(region, "server_group_slug")) named["slug"] = *slug;
    if (auto id = readInt(region, "server_group_id")) named["id"] = *id;
    const Json& kept = arena.emplace_back(std::move(named));
    if (!consider(kept)) arena.pop_back();
  }
  for (const Json* server : regionServers) {
    if (const Json* g = firstObject(*server, {"group", "server_group", "location_group"})) {
      consider(*g);
    }
  }
  return groups;
}

JsonObjectRefs categoriesForRegion(const Json& region, const JsonObjectRefs& regionServers) {
  JsonObjectRefs categories;
  QSet<QString> keys;
  const auto consider = [&](const Json& list) {
    for (const Json* category : asMapListView(list)) {
      if (readBool(*category, "is_active") == false) continue;
      const auto key = groupingKey(*category);
      if (!key || keys.contains(*key)) continue;
      keys.insert(*key);
      categories.push_back(category);
    }
  };
  consider(field(region, "categories"));
  for (const Json* server : regionServers) consider(field(*server, "categories"));
  return categories;
}

void categoryTags(TagWriter& out, const JsonObjectRefs& categories) {
  for (const Json* category : categories) {
    out.addIf(tags::kCategorySlug, readString(*category, "slug"));
    out.addIf(tags::kCategoryName, readString(*category, "name"));
  }
  if (!categories.empty()) {
    out.addIf(tags::kPrimaryCategorySlug, readString(*categories.front(), "slug"));
  }
}

// "City, CC", the city alone without a code, or the region's name without a city.
std::optional<QString> regionLabel(const Json& region, const QString& countryCode) {
  if (auto city = readString(region, "city_name")) {
    return countryCode.isEmpty() ? *city : *city + QStringLiteral(", ") + countryCode;
  }
  return readString(region, "name");
}

QString countryCodeOf(const Json& region) {
  return upper(readString(region, "country_code")).value_or(QString());
}

QString countryOrDefault(const QString& countryCode) {
  return countryCode.isEmpty() ? QStringLiteral("Marlune") : countryCode;
}

// The default-protocol tags of a location that defaults to this payload.
const QStringList& defaultProtocolTags(const ProtocolTagTexts& protocol, bool withProtocolTags) {
  std::optional<QStringList>& made =
      withProtocolTags ? protocol.serverDefaultTags : protocol.regionDefaultTags;
  if (made) return *made;
  const ProtocolMembers& m = protocol.members;
  TagWriter out;
  out.addIf(tags::kDefaultProtocolId, m.id);
  out.addIf(tags::kDefaultProtocolSlug, m.slug);
  if (withProtocolTags) {
    out.addIf(tags::kProtocolId, m.id);
    out.addIf(tags::kProtocolSlug, m.slug);
  }
  out.add(tags::kProtocolType, protocol.protocolType);
  out.addIf(tags::kDefaultProtocolName, m.name);
  out.addIf(tags::kDefaultProtocolCategory, m.category);
  made = out.take();
  return *made;
}

// ---- region and server profiles -----------------------------------------------------------

QString regionLocationName(const Json& region) {
  if (auto name = readFirstString(region, {"city_name", "name", "slug"})) return *name;
  if (auto id = intText(readInt(region, "id"))) return *id;
  return QStringLiteral("Marlune location");
}

QString regionProfileId(const Json& region, const QString& locationName) {
  QString key;
  if (auto slug = readString(region, "slug")) {
    key = *slug;
  } else if (auto id = intText(readInt(region, "id"))) {
    key = *id;
  } else {
    key = stableSlug(locationName).value_or(QStringLiteral("region"));
  }
  return QStringLiteral("backend-region-") + key;
}

QString serverName(const Json& server) {
  return readString(server, "name").value_or(QStringLiteral("Marlune server"));
}

QString serverProfileId(const Json& server) {
  QString key;
  if (auto slug = readString(server, "slug")) {
    key = *slug;
  } else if (auto id = intText(readInt(server, "id"))) {
    key = *id;
  } else {
    key = stableSlug(serverName(server)).value_or(QStringLiteral("server"));
  }
  return QStringLiteral("backend-server-") + key;
}

// Tags that read the same on every profile.
struct FixedTags {
  QStringList buffer;  // the tag list being written, see TagWriter
  QString backend = QString(tags::kBackend);
  QString serverKind = tags::tag(tags::kLocationKind, tags::kLocationKindServer);
  QString manualSelection = tags::tag(tags::kSelection, tags::kSelectionManual);
  QString regionKind = tags::tag(tags::kLocationKind, tags::kLocationKindRegion);
  QString autoSelection = tags::tag(tags::kSelection, tags::kSelectionAuto);
};

VpnProfile profileFromRegion(const QString& id, const QString& locationName, const Json& region,
                             const ProtocolIndex& protocols, bool recommended,
                             const JsonObjectRefs& regionServers, ProtocolTagCache& tagCache,
                             FixedTags& fixed, JsonArena& arena) {
  const QString countryCode = countryCodeOf(region);
  const auto countryName = readFirstString(region, {"country_name", "name"});

  const JsonObjectRefs offeredRefs =
      availableProtocolsForRegion(region, protocols, regionServers, arena);
  const Json* payload = &emptyObject();
  if (!offeredRefs.empty()) {
    payload = &preferredProtocolPayload(offeredRefs);
  } else if (const QStringList types = stringList(field(region, "protocol_types"));
             !types.isEmpty()) {
    payload = &arena.emplace_back(Json{{"protocol_type", types.front()}});
  }
  const ProtocolTagTexts& defaultProtocol = *tagCache.of(*payload).texts;

  const JsonObjectRefs groups = groupsForRegion(region, regionServers, arena);
  const JsonObjectRefs categories = categoriesForRegion(region, regionServers);
  const int64_t serverCount =
      readInt(region, "servers_count").value_or(static_cast<int64_t>(regionServers.size()));

  TagWriter out(fixed.buffer);
  out.addText(fixed.backend);
  out.addText(fixed.regionKind);
  out.addText(fixed.autoSelection);
  if (recommended) out.bare(tags::kBackendRecommended);
  connectFilterTags(out, asMapRef(field(region, "connect_filters")));
  out.addIf(tags::kRegionId, readInt(region, "id"));
  out.addIf(tags::kRegionSlug, readString(region, "slug"));
  out.addIf(tags::kRegionName, countryName);
  out.addIf(tags::kCountryName, countryName);
  out.addIf(tags::kRegionCity, readString(region, "city_name"));
  out.addIf(tags::kRegionLabel, regionLabel(region, countryCode));
  out.add(tags::kLocationName, locationName);
  if (serverCount > 0) out.add(tags::kServersCount, QString::number(serverCount));
  out.addIf(tags::kHealthyServersCount, readInt(region, "healthy_servers_count"));
  out.addTexts(defaultProtocolTags(defaultProtocol, false));
  for (const Json* group : groups) {
    out.addIf(tags::kGroupName, readString(*group, "name"));
    out.addIf(tags::kGroupSlug, readString(*group, "slug"));
    out.addIf(tags::kGroupId, readInt(*group, "id"));
  }
  JsonObjectRefs accessSources;
  accessSources.reserve(1 + groups.size() + regionServers.size());
  accessSources.push_back(&region);
  accessSources.insert(accessSources.end(), groups.begin(), groups.end());
  accessSources.insert(accessSources.end(), regionServers.begin(), regionServers.end());
  accessTierTags(out, accessSources);
  categoryTags(out, categories);
  availableProtocolTags(out, offeredRefs, tagCache);

  return VpnProfile(id, locationName, defaultProtocol.protocol, countryOrDefault(countryCode),
                    locationName, countryCode, QString(), out.take(), false, {});
}

// What every server profile of one region shares, worked out once per region.
struct ServerRegion {
  explicit ServerRegion(const Json& region) : region(region), countryCode(countryCodeOf(region)) {
    const auto regionName = readString(region, "name");
    TagWriter out;
    out.addIf(tags::kRegionId, readInt(region, "id"));
    out.addIf(tags::kRegionSlug, readString(region, "slug"));
    out.addIf(tags::kRegionName, regionName);
    out.addIf(tags::kCountryName, regionName);
    out.addIf(tags::kRegionCity, readString(region, "city_name"));
    out.addIf(tags::kRegionLabel, regionLabel(region, countryCode));
    regionTags = out.take();
    group = firstObject(region, {"group"});
    groupName = readFirstString(region, {"group_name", "country_name", "name"});
    groupSlug = readString(region, "group_slug");
    groupId = readInt(region, "group_id");
    city = readFirstString(region, {"city_name", "name"});
    country = countryOrDefault(countryCode);
  }

  const Json& region;
  QString countryCode;
  QString country;
  QStringList regionTags;
  const Json* group;
  std::optional<QString> groupName;
  std::optional<QString> groupSlug;
  std::optional<int64_t> groupId;
  std::optional<QString> city;
};

VpnProfile profileFromServer(const QString& id, const Json& server, const ServerRegion& shared,
                             const JsonObjectRefs& protocols, ProtocolTagCache& tagCache,
                             FixedTags& fixed) {
  const Json& region = shared.region;
  const Json& defaultPayload = preferredProtocolPayload(protocols);
  const ProtocolTagTexts& defaultProtocol = *tagCache.of(defaultPayload).texts;
  const QString name = serverName(server);

  JsonObjectRefs categories;
  for (const Json* category : asMapListView(field(server, "categories"))) {
    if (readBool(*category, "is_active") != false) categories.push_back(category);
  }

  // The server's own group, else the region's.
  const Json* groupObject = firstObject(server, {"group", "server_group", "location_group"});
  if (!groupObject) groupObject = shared.group;
  const Json& group = groupObject ? *groupObject : emptyObject();
  auto groupName = readString(group, "name");
  if (!groupName) groupName = readString(server, "group_name");
  if (!groupName) groupName = shared.groupName;
  auto groupSlug = readString(group, "slug");
  if (!groupSlug) groupSlug = readString(server, "group_slug");
  if (!groupSlug) groupSlug = shared.groupSlug;
  auto groupId = readInt(group, "id");
  if (!groupId) groupId = readInt(server, "group_id");
  if (!groupId) groupId = shared.groupId;

  TagWriter out(fixed.buffer);
  out.addText(fixed.backend);
  out.addText(fixed.serverKind);
  out.addText(fixed.manualSelection);
  out.addIf(tags::kServerId, readInt(server, "id"));
  out.addIf(tags::kServerSlug, readString(server, "slug"));
  out.add(tags::kServerName, name);
  out.addTexts(shared.regionTags);
  out.addTexts(defaultProtocolTags(defaultProtocol, true));
  out.addIf(tags::kGroupName, groupName);
  out.addIf(tags::kGroupSlug, groupSlug);
  out.addIf(tags::kGroupId, groupId);
  accessTierTags(out, {&server, &region});
  categoryTags(out, categories);
  availableProtocolTags(out, protocols, tagCache);

  QString city =
      shared.city ? *shared.city : readString(server, "name").value_or(QStringLiteral("Marlune"));
  return VpnProfile(id, name, defaultProtocol.protocol, shared.country, std::move(city),
                    shared.countryCode, QString(), out.take(), false, {});
}

// ---- servers of a region ------------------------------------------------------------------

// True when completing `reference` from `full` would give `full` as it is: the reference only
// repeats members of the full record (a region's list of ids, mostly) and no protocol names are
// dropped beside the full record's protocol objects. Saves a copy of every server record.
bool referenceAddsNothing(const Json& reference, const Json& full) {
  if (reference.contains("protocols")) return false;
  for (const auto& [key, value] : reference.items()) {
    const auto it = full.find(key);
    if (it == full.end() || !identical(*it, value)) return false;
  }
  if (asMapListView(field(full, "protocols")).empty()) return true;
  return !full.contains("protocol_ids") && !full.contains("protocol_slugs") &&
         !full.contains("protocol_types");
}

// A reference completed from the full server record; the reference's own values win, except
// that empty ones do not hide the full record's protocols, categories, group and region.
const Json* mergeRegionServerReference(const Json& reference, const Json* full,
                                       JsonArena& storage) {
  if (!full || full->empty()) return &reference;
  if (referenceAddsNothing(reference, *full)) return full;
  Json merged = *full;
  for (const auto& [key, value] : reference.items()) merged[key] = value;
  // Where the reference has no value of its own the copy of the full record already holds the
  // full value; only a present but empty one is replaced.
  for (const char* key :
       {"protocols", "categories", "server_group", "group", "location_group", "region"}) {
    const auto it = reference.find(key);
    if (it != reference.end() && isEmptyValue(*it) && full->contains(key)) {
      merged[key] = field(*full, key);
    }
  }
  // The full record's protocol objects replace the reference's protocols and protocol names.
  if (const JsonObjectRefs protocols = asMapListView(field(*full, "protocols"));
      !protocols.empty()) {
    if (!isEmptyValue(field(reference, "protocols"))) {
      Json list = Json::array();
      for (const Json* p : protocols) list.push_back(*p);
      merged["protocols"] = std::move(list);
    }
    merged.erase("protocol_ids");
    merged.erase("protocol_slugs");
    merged.erase("protocol_types");
  }
  return &storage.emplace_back(std::move(merged));
}

// The top-level servers, indexed on first use for references (by id and slug) and for matching
// regions (by region id and slug), so a region costs the size of its own servers.
class ServerIndex {
 public:
  explicit ServerIndex(const JsonObjectRefs& servers) : servers_(servers) {}

  const Json* byReference(const Json& reference) {
    buildReferenceIndex();
    if (auto id = readInt(reference, "id")) {
      if (const Json* full = byId_.value(*id)) return full;
    }
    const QString slug = readFirstString(reference, {"slug", "server_slug"}).value_or(QString());
    return bySlug_.value(slug);
  }

  // The servers for which the region's id equals the server's region id when both have one,
  // else the slugs are both present and equal.
  JsonObjectRefs matching(const Json& region) {
    buildRegionIndex();
    const auto id = readInt(region, "id");
    const auto slug = readString(region, "slug");
    std::vector<std::size_t> positions;
    if (id) {
      const auto& withId = positionsOf(byRegionId_, *id);
      const auto& slugOnly = slug ? positionsOf(byRegionSlugWithoutId_, *slug) : kNoPositions;
      std::merge(withId.begin(), withId.end(), slugOnly.begin(), slugOnly.end(),
                 std::back_inserter(positions));
    } else if (slug) {
      positions = positionsOf(byRegionSlug_, *slug);
    }
    JsonObjectRefs out;
    out.reserve(positions.size());
    for (const std::size_t i : positions) out.push_back(servers_[i]);
    return out;
  }

 private:
  void buildReferenceIndex() {
    if (referencesIndexed_) return;
    referencesIndexed_ = true;
    for (const Json* server : servers_) {
      if (auto id = readInt(*server, "id")) byId_.insert(*id, server);
      if (auto slug = readString(*server, "slug")) bySlug_.insert(*slug, server);
    }
  }

  void buildRegionIndex() {
    if (regionsIndexed_) return;
    regionsIndexed_ = true;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
      const Json& server = *servers_[i];
      const Json& region = field(server, "region");
      auto id = readInt(region, "id");
      if (!id) id = readInt(server, "region_id");
      auto slug = readString(region, "slug");
      if (!slug) slug = readString(server, "region_slug");
      if (id) byRegionId_[*id].push_back(i);
      if (slug) {
        byRegionSlug_[*slug].push_back(i);
        if (!id) byRegionSlugWithoutId_[*slug].push_back(i);
      }
    }
  }

  template <class Key>
  static const std::vector<std::size_t>& positionsOf(
      const QHash<Key, std::vector<std::size_t>>& index, const Key& key) {
    const auto it = index.constFind(key);
    return it == index.constEnd() ? kNoPositions : *it;
  }

  inline static const std::vector<std::size_t> kNoPositions;
  const JsonObjectRefs& servers_;
  bool referencesIndexed_ = false;
  bool regionsIndexed_ = false;
  QHash<int64_t, const Json*> byId_;
  QHash<QString, const Json*> bySlug_;
  QHash<int64_t, std::vector<std::size_t>> byRegionId_;
  QHash<QString, std::vector<std::size_t>> byRegionSlug_;
  QHash<QString, std::vector<std::size_t>> byRegionSlugWithoutId_;
};

JsonObjectRefs regionServers(const Json& region, ServerIndex& index, JsonArena& arena) {
  const JsonObjectRefs references = asMapListView(field(region, "servers"));
  if (references.empty()) return index.matching(region);
  JsonObjectRefs out;
  out.reserve(references.size());
  for (const Json* reference : references) {
    out.push_back(mergeRegionServerReference(*reference, index.byReference(*reference), arena));
  }
  return out;
}

// What the recommendation names, read once per summary.
class Recommendation {
 public:
  explicit Recommendation(const Json& recommendation)
      : empty_(recommendation.empty()),
        countryCode_(upper(readString(recommendation, "country_code"))) {
    const Json& region = field(recommendation, "region");
    const Json& serverRegion = field(field(recommendation, "server"), "region");
    slug_ = readString(recommendation, "region_slug");
    if (!slug_) slug_ = readString(region, "slug");
    if (!slug_) slug_ = readString(serverRegion, "slug");
    id_ = readInt(recommendation, "region_id");
    if (!id_) id_ = readInt(region, "id");
    if (!id_) id_ = readInt(serverRegion, "id");
  }

  // By slug when both sides have one, else by id, else by country code.
  bool matches(const Json& region) const {
    if (empty_) return false;
    if (auto slug = readString(region, "slug"); slug && slug_) return *slug == *slug_;
    if (auto id = readInt(region, "id"); id && id_) return *id == *id_;
    if (auto code = readString(region, "country_code")) {
      return countryCode_ && code->toUpper() == *countryCode_;
    }
    return false;
  }

 private:
  bool empty_;
  std::optional<QString> countryCode_;
  std::optional<QString> slug_;
  std::optional<int64_t> id_;
};

std::vector<VpnProfile> profilesFromRegions(const JsonObjectRefs& regions,
                                            const JsonObjectRefs& protocols,
                                            const JsonObjectRefs& servers,
                                            const Json& recommendation) {
  const ProtocolIndex protocolIndex(protocols);
  ServerIndex serverIndex(servers);
  const Recommendation recommended(recommendation);
  JsonArena arena;
  ProtocolTagCache tagCache;
  FixedTags fixed;
  QSet<QString> seen;
  std::vector<std::vector<VpnProfile>> recommendedGroups;
  std::vector<std::vector<VpnProfile>> otherGroups;

  for (const Json* regionPtr : regions) {
    const Json& region = *regionPtr;
    if (const auto healthy = readInt(region, "healthy_servers_count"); healthy && *healthy <= 0) {
      continue;
    }
    // The id depends only on the region's own fields, so a duplicate is skipped before it is
    // built.
    const QString locationName = regionLocationName(region);
    const QString id = regionProfileId(region, locationName);
    if (seen.contains(id)) continue;
    seen.insert(id);

    // A region's payloads are met again by its servers' profiles, rarely after them.
    tagCache.endRegion();
    const JsonObjectRefs members = regionServers(region, serverIndex, arena);
    const bool isRecommended = recommended.matches(region);
    std::vector<VpnProfile> group;
    group.reserve(members.size() + 1);
    group.push_back(profileFromRegion(id, locationName, region, protocolIndex, isRecommended,
                                      members, tagCache, fixed, arena));
    // A region of one server offers nothing more precise than the region itself.
    if (members.size() > 1) {
      const ServerRegion shared(region);
      for (const Json* server : members) {
        const JsonObjectRefs serverProtocols = asMapListView(field(*server, "protocols"));
        if (serverProtocols.empty()) continue;
        const QString serverId = serverProfileId(*server);
        if (seen.contains(serverId)) continue;
        seen.insert(serverId);
        group.push_back(
            profileFromServer(serverId, *server, shared, serverProtocols, tagCache, fixed));
      }
    }
    (isRecommended ? recommendedGroups : otherGroups).push_back(std::move(group));
  }

  std::size_t count = 0;
  for (auto* groups : {&recommendedGroups, &otherGroups}) {
    for (const auto& group : *groups) count += group.size();
  }
  std::vector<VpnProfile> out;
  out.reserve(count);
  for (auto* groups : {&recommendedGroups, &otherGroups}) {
    for (auto& group : *groups) {
      std::move(group.begin(), group.end(), std::back_inserter(out));
    }
  }
  return out;
}

std::vector<VpnProfile> profilesFromServers(const JsonObjectRefs& servers) {
  std::vector<VpnProfile> out;
  ProtocolTagCache tagCache;
  FixedTags fixed;
  QSet<QString> seen;
  for (const Json* server : servers) {
    const JsonObjectRefs protocols = asMapListView(field(*server, "protocols"));
    if (protocols.empty()) continue;
    const QString id = serverProfileId(*server);
    if (seen.contains(id)) continue;
    seen.insert(id);
    const ServerRegion region(asMapRef(field(*server, "region")));
    out.push_back(profileFromServer(id, *server, region, protocols, tagCache, fixed));
  }
  return out;
}

// ---- account label ------------------------------------------------------------------------

std::optional<QString> planLabelFromMap(const Json& plan) {
  if (!plan.is_object() || plan.empty()) return std::nullopt;
  return readFirstString(plan, {"display_name", "name", "label", "title", "tier", "slug", "code"});
}

QString capitalizeWord(const QString& word) {
  if (word.isEmpty()) return word;
  return word.left(1).toUpper() + word.mid(1).toLower();
}

// "team_yearly" → "Team Yearly plan"; "PRO-PLAN" → "Pro Plan".
QString normalizePlanLabel(const QString& text) {
  static const QRegularExpression kSeparators(QStringLiteral("[_-]+"));
  static const QRegularExpression kWhiteSpace(QStringLiteral("\\s+"));
  const QString spaced = QString(text).replace(kSeparators, QStringLiteral(" ")).trimmed();
  if (spaced.isEmpty()) return kAccessUnavailable;
  QStringList words = spaced.split(kWhiteSpace);
  for (QString& word : words) word = capitalizeWord(word);
  const QString label = words.join(u' ');
  if (label.toLower().contains(QStringLiteral("plan"))) return label;
  return label + QStringLiteral(" plan");
}

// ---- selections ---------------------------------------------------------------------------

// Tag key to value; the last tag of a key wins.
using TagMap = QHash<QString, QString>;

TagMap tagMapOf(const VpnProfile& profile) {
  TagMap map;
  for (const QString& tag : profile.tags()) {
    const auto colon = tag.indexOf(u':');
    if (colon < 0) continue;
    map.insert(tag.left(colon), tag.mid(colon + 1));
  }
  return map;
}

std::optional<QString> tagText(const TagMap& map, QLatin1String key) {
  const auto it = map.constFind(QString(key));
  if (it == map.constEnd() || it->isEmpty()) return std::nullopt;
  return *it;
}

// Tags carry numbers in decimal, so only decimal reads back (no "0x" form).
std::optional<int64_t> tagInt(const TagMap& map, QLatin1String key) {
  const auto it = map.constFind(QString(key));
  if (it == map.constEnd()) return std::nullopt;
  bool ok = false;
  const qlonglong value = it->toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<int64_t>(value);
}

bool hasKeys(const Json& clientPublicKeys) {
  return clientPublicKeys.is_object() && !clientPublicKeys.empty();
}

// The region's connect filters, else the location itself.
Json connectFiltersForProfile(const TagMap& map) {
  Json filters = Json::object();
  if (const auto it = map.constFind(QString(tags::kFilterSelectionMode)); it != map.constEnd()) {
    filters["selection_mode"] = *it;
  }
  const auto copyInt = [&](QLatin1String key, const char* name) {
    if (auto value = tagInt(map, key)) filters[name] = *value;
  };
  const auto copyText = [&](QLatin1String key, const char* name) {
    if (auto value = tagText(map, key)) filters[name] = *value;
  };
  copyInt(tags::kFilterRegionId, "region_id");
  copyText(tags::kFilterRegionSlug, "region_slug");
  copyInt(tags::kFilterServerId, "server_id");
  copyText(tags::kFilterServerSlug, "server_slug");
  copyInt(tags::kFilterServerCategoryId, "server_category_id");
  copyText(tags::kFilterServerCategorySlug, "server_category_slug");
  copyInt(tags::kFilterProtocolId, "protocol_id");
  copyText(tags::kFilterProtocolSlug, "protocol_slug");
  if (!filters.empty()) {
    if (!filters.contains("selection_mode")) filters["selection_mode"] = "auto";
    return filters;
  }

  filters["selection_mode"] = "auto";
  if (auto slug = tagText(map, tags::kServerSlug)) {
    filters["server_slug"] = *slug;
    return filters;
  }
  if (auto id = tagInt(map, tags::kServerId)) {
    filters["server_id"] = *id;
    return filters;
  }
  if (auto slug = tagText(map, tags::kRegionSlug)) {
    filters["region_slug"] = *slug;
  } else if (auto id = tagInt(map, tags::kRegionId)) {
    filters["region_id"] = *id;
  }
  if (auto category = tagText(map, tags::kPrimaryCategorySlug)) {
    filters["server_category_slug"] = *category;
  }
  return filters;
}

// The preferred protocol as protocol_slug or protocol_id, when the location offers it.
Json preferredProtocolFilter(const VpnProfile& profile,
                             const std::optional<ControlPlaneProtocol>& protocol) {
  Json filter = Json::object();
  if (!protocol) return filter;
  const QStringList slugs = tags::tagValues(profile.tags(), tags::kAvailableProtocolSlug);
  const QStringList ids = tags::tagValues(profile.tags(), tags::kAvailableProtocolId);
  const QStringList types = tags::tagValues(profile.tags(), tags::kAvailableProtocolType);
  const QString type = protocol->protocolType().toLower();
  const bool offeredByType = std::any_of(types.cbegin(), types.cend(),
                                         [&type](const QString& t) { return t.toLower() == type; });
  const auto& slug = protocol->slug();
  const auto& id = protocol->id();
  const bool hasSlug = slug && !slug->isEmpty();
  const bool offered = (hasSlug && slugs.contains(*slug)) ||
                       (id && ids.contains(QString::number(*id))) || offeredByType;
  if (!offered) return filter;
  if (hasSlug) {
    filter["protocol_slug"] = *slug;
  } else if (id) {
    filter["protocol_id"] = *id;
  }
  return filter;
}

std::optional<QString> preferredClientPublicKey(const std::optional<ControlPlaneProtocol>& protocol,
                                                const Json& keys) {
  if (!protocol || !hasKeys(keys)) return std::nullopt;
  const QString type = protocol->protocolType().toLower();
  if (type == u"amneziawg") return readString(keys, "amneziawg");
  if (type == u"wireguard" || protocol->protocol() == VpnProtocol::wireGuard) {
    if (auto key = readString(keys, "wireguard")) return key;
    return readString(keys, "amneziawg");
  }
  return std::nullopt;
}

std::optional<Json> selectionForFallbackCandidate(const Json& candidate, const Json& keys) {
  const auto serverId = readInt(candidate, "server_id");
  const auto serverSlug = readString(candidate, "server_slug");
  const auto protocolId = readInt(candidate, "protocol_id");
  const auto protocolSlug = readString(candidate, "protocol_slug");
  if ((!serverId && !serverSlug) || (!protocolId && !protocolSlug)) return std::nullopt;
  Json selection = Json::object();
  selection["selection_mode"] = "manual";
  if (serverId) {
    selection["server_id"] = *serverId;
  } else {
    selection["server_slug"] = *serverSlug;
  }
  if (protocolId) {
    selection["protocol_id"] = *protocolId;
  } else {
    selection["protocol_slug"] = *protocolSlug;
  }
  const QString type = readString(candidate, "protocol_type").value_or(QString()).toLower();
  std::optional<QString> key;
  if (type == u"wireguard") key = readString(keys, "wireguard");
  if (type == u"amneziawg") key = readString(keys, "amneziawg");
  if (key) selection["client_public_key"] = *key;
  return selection;
}

}  // namespace

// ---- public functions ---------------------------------------------------------------------

std::vector<VpnProfile> profilesFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  const JsonObjectRefs regions = asMapListView(field(data, "regions"));
  const JsonObjectRefs servers = asMapListView(field(data, "servers"));
  if (!regions.empty()) {
    return profilesFromRegions(regions, asMapListView(field(data, "protocols")), servers,
                               asMapRef(field(data, "connection_recommendation")));
  }
  return profilesFromServers(servers);
}

std::vector<ControlPlaneProtocol> protocolsFromSummary(const Json& summary) {
  const Json& wrapped = field(summary, "data");
  const JsonObjectRefs payloads = wrapped.is_array()
                                      ? asMapListView(wrapped)
                                      : asMapListView(field(dataMap(summary), "protocols"));
  std::vector<ControlPlaneProtocol> out;
  out.reserve(payloads.size());
  for (const Json* payload : payloads) out.push_back(protocolFromPayload(*payload));
  return out;
}

ControlPlaneProtocol protocolFromPayload(const Json& payload) {
  const QString type = protocolTypeOf(payload);
  auto configFormat = readString(payload, "config_format");
  const VpnProtocol protocol = protocolFor(type, configFormat);
  QString name = readFirstString(payload, {"name", "slug"}).value_or(label(protocol));
  return ControlPlaneProtocol(protocol, std::move(name), protocolAccessFromPayload(payload),
                              readInt(payload, "id"), readString(payload, "slug"), type,
                              std::move(configFormat), readString(payload, "category"),
                              readString(payload, "description"));
}

std::vector<ControlPlaneDnsProfile> dnsProfilesFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  const Json& security = asMapRef(field(data, "security"));
  std::vector<ControlPlaneDnsProfile> out;
  for (const Json* candidate :
       {&field(data, "dns_profiles"), &field(data, "dnsProfiles"),
        &field(data, "dns_profile_options"), &field(security, "dns_profiles"),
        &field(security, "dnsProfiles")}) {
    const JsonObjectRefs payloads = asMapListView(*candidate);
    if (payloads.empty()) continue;
    for (const Json* payload : payloads) out.push_back(dnsProfileFromPayload(*payload));
    break;
  }
  return out;
}

ControlPlaneDnsProfile dnsProfileFromPayload(const Json& payload) {
  auto slug = readFirstString(payload, {"slug", "key"});
  QString name = readFirstString(payload, {"name", "label"})
                     .value_or(slug.value_or(QStringLiteral("DNS profile")));
  Json features = Json::object();
  if (const Json& given = field(payload, "features"); given.is_object()) {
    features = given;
  } else {
    for (const char* key : {"ad_blocker", "tracker_blocker", "malware_shield", "family_filter"}) {
      if (payload.is_object() && payload.contains(key)) features[key] = field(payload, key);
    }
  }
  return ControlPlaneDnsProfile(std::move(name), std::move(slug), std::move(features));
}

Json securityPolicyFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  if (const Json* policy = firstObject(data, {"security_policy", "security", "policy"})) {
    return *policy;
  }
  return Json::object();
}

QString accountLabelFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  const Json& subscription = asMapRef(field(data, "subscription"));
  const Json& entitlement = asMapRef(field(data, "entitlement"));
  const Json& access = asMapRef(field(data, "access"));

  for (const Json* plan :
       {&field(data, "plan"), &field(data, "current_plan"), &field(data, "subscription_plan"),
        &field(subscription, "plan"), &field(entitlement, "plan"), &field(access, "plan")}) {
    if (auto name = planLabelFromMap(*plan)) return normalizePlanLabel(*name);
  }
  const std::pair<const Json*, const char*> planTexts[] = {
      {&data, "plan"},
      {&data, "current_plan"},
      {&data, "subscription_plan"},
      {&data, "plan_name"},
      {&data, "plan_label"},
      {&data, "subscription_plan_name"},
      {&subscription, "plan_name"},
      {&subscription, "plan_label"},
      {&entitlement, "plan_name"},
      {&entitlement, "plan_label"},
      // Without a plan name, the tier names the plan.
      {&data, "tier"},
      {&data, "access_tier"},
      {&data, "account_tier"},
      {&subscription, "tier"},
      {&entitlement, "tier"},
  };
  for (const auto& [object, key] : planTexts) {
    if (auto name = readString(*object, key)) return normalizePlanLabel(*name);
  }

  const QString identity = readString(data, "identity").value_or(QString()).toLower();
  if (identity == u"guest") return QStringLiteral("Guest mode");
  if (identity == u"user" || identity == u"account" || identity == u"registered" ||
      identity == u"authenticated") {
    return QStringLiteral("Account active");
  }
  return kAccessUnavailable;
}

ControlPlaneCatalog catalogFromSummary(const Json& summary, bool isStale) {
  const Json& data = dataMap(summary);
  return ControlPlaneCatalog(profilesFromSummary(summary), protocolsFromSummary(summary), data,
                             accountLabelFromSummary(summary), securityPolicyFromSummary(summary),
                             dnsProfilesFromSummary(summary), isStale,
                             asMap(field(data, "connection_recommendation")));
}

Json selectionForProfile(const VpnProfile& profile, const Json& clientPublicKeys,
                         const std::optional<ControlPlaneProtocol>& preferredProtocol) {
  const TagMap map = tagMapOf(profile);
  const auto serverSlug = tagText(map, tags::kServerSlug);
  const auto serverId = tagInt(map, tags::kServerId);
  const Json protocolFilter = preferredProtocolFilter(profile, preferredProtocol);
  const auto preferredKey = preferredClientPublicKey(preferredProtocol, clientPublicKeys);

  Json selection = Json::object();
  if (map.value(QString(tags::kSelection)) == tags::kSelectionAuto) {
    // A region: its filters, narrowed to the preferred protocol; the backend picks the server
    // and so the key.
    selection = connectFiltersForProfile(map);
    for (const auto& [key, value] : protocolFilter.items()) selection[key] = value;
    if (hasKeys(clientPublicKeys)) selection["client_public_keys"] = clientPublicKeys;
    return selection;
  }
  if (!serverSlug && !serverId) {
    selection["selection_mode"] = "auto";
    if (hasKeys(clientPublicKeys)) selection["client_public_keys"] = clientPublicKeys;
    return selection;
  }
  // An exact server: manual only when the protocol is fixed too.
  selection["selection_mode"] = protocolFilter.empty() ? "auto" : "manual";
  if (serverSlug) {
    selection["server_slug"] = *serverSlug;
  } else {
    selection["server_id"] = *serverId;
  }
  for (const auto& [key, value] : protocolFilter.items()) selection[key] = value;
  if (protocolFilter.empty()) {
    if (hasKeys(clientPublicKeys)) selection["client_public_keys"] = clientPublicKeys;
  } else if (preferredKey) {
    selection["client_public_key"] = *preferredKey;
  }
  return selection;
}

std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(const Json& issueResponse) {
  return fallbackCandidatesFromProfile(issueResponse, Json::object());
}

std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(
    const Json& issueResponse, const Json& clientPublicKeys) {
  const Json& data = dataMap(issueResponse);
  const Json& selection = asMapRef(field(data, "selection"));
  // An empty list under the selection is the backend's final word.
  const Json& nested = field(selection, "fallback_candidates");
  const JsonObjectRefs candidates =
      asMapListView(nested.is_null() ? field(data, "fallback_candidates") : nested);
  std::vector<ConnectionFallbackCandidate> out;
  for (const Json* candidate : candidates) {
    auto candidateSelection = selectionForFallbackCandidate(*candidate, clientPublicKeys);
    if (!candidateSelection) continue;
    out.emplace_back(static_cast<int>(out.size()) + 1, std::move(*candidateSelection), *candidate);
  }
  return out;
}

}  // namespace control_plane
