// The catalog index: written beside the stored summary, read at a warm start.
#include "app/api/control_plane/catalog_index.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/control_plane/json.h"
#include "common/errors.h"
#include "common/json.h"

namespace control_plane {
namespace {

constexpr char kVersion[] = "version";
constexpr char kStamp[] = "summary_updated_at";
constexpr char kCount[] = "profile_count";
constexpr char kTexts[] = "texts";
constexpr char kProfiles[] = "profiles";
constexpr char kRest[] = "rest";
constexpr char kTextsBytes[] = "texts_bytes";
constexpr char kProfilesBytes[] = "profiles_bytes";

// The version whose texts and numbers are JSON strings in the document itself.
constexpr int kJsonStringsVersion = 1;

// The document is one line of JSON (the version, the stamp, the counts, the byte lengths of the
// texts and of the numbers, and the rest of the summary's data), a line end, then the texts, one
// string back to back in UTF-8, then the profiles, one run of numbers: far quicker to read than a
// JSON value per text or number, and than the same bytes as JSON strings, whose reading goes
// character by character (an older index, of version 1, keeps both as JSON strings, the numbers
// as base64, and is still read). The run begins with the count
// of texts and the length of each in UTF-8 bytes; then, per profile: its fields as text numbers
// (the protocol as its index, premium as 0 or 1, a DNS policy text as its number + 1 and 0 when
// absent), then the count of DNS servers and their texts, then the count of tags and their texts. A
// number takes seven bits a byte, low bits first, the high bit set on all but its last byte; the
// texts are numbered by how often they occur, so the tags every profile shares take one byte each.

// The location lists are what the profiles already hold; the rest is small.
constexpr const char* kLocationLists[] = {"regions", "servers"};

// The longest run of bytes one 32-bit number takes.
constexpr int kMaxNumberBytes = 5;
// The fewest numbers a profile takes: its ten fields and its two counts.
constexpr int kMinProfileNumbers = 12;

void forEachText(const VpnProfile& p, const std::function<void(const QString&)>& visit) {
  for (const QString* text :
       {&p.id(), &p.name(), &p.country(), &p.city(), &p.flagEmoji(), &p.rawConfig()}) {
    visit(*text);
  }
  if (p.dnsPolicyName()) visit(*p.dnsPolicyName());
  if (p.dnsPolicyMode()) visit(*p.dnsPolicyMode());
  for (const QString& server : p.dnsServers()) visit(server);
  for (const QString& tag : p.tags()) visit(tag);
}

// The texts of all profiles, the most frequent first.
class TextTable {
 public:
  explicit TextTable(const std::vector<VpnProfile>& profiles) {
    QHash<QString, std::uint32_t> counts;
    for (const VpnProfile& p : profiles) {
      forEachText(p, [&counts](const QString& text) { ++counts[text]; });
    }
    std::vector<std::pair<QString, std::uint32_t>> ordered(counts.keyValueBegin(),
                                                           counts.keyValueEnd());
    // Ties in text order, so the same catalog always gives the same index.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (const auto& [text, count] : ordered) {
      numbers_.insert(text, static_cast<std::uint32_t>(lengths_.size()));
      const QByteArray utf8 = text.toUtf8();
      lengths_.push_back(static_cast<std::uint32_t>(utf8.size()));
      joined_.append(utf8);
    }
  }
  std::uint32_t of(const QString& text) const { return numbers_.value(text); }
  std::uint32_t ofOptional(const std::optional<QString>& text) const {
    return text ? of(*text) + 1 : 0;
  }
  const std::vector<std::uint32_t>& lengths() const { return lengths_; }
  std::string joined() const { return joined_.toStdString(); }

 private:
  QHash<QString, std::uint32_t> numbers_;
  std::vector<std::uint32_t> lengths_;
  QByteArray joined_;
};

class Packer {
 public:
  void add(std::uint32_t n) {
    while (n >= 0x80) {
      bytes_.append(static_cast<char>((n & 0x7f) | 0x80));
      n >>= 7;
    }
    bytes_.append(static_cast<char>(n));
  }
  void addTexts(const QStringList& list, const TextTable& texts) {
    add(static_cast<std::uint32_t>(list.size()));
    for (const QString& text : list) add(texts.of(text));
  }
  std::string raw() const { return bytes_.toStdString(); }

 private:
  QByteArray bytes_;
};

void pack(const VpnProfile& p, const TextTable& texts, Packer& out) {
  out.add(texts.of(p.id()));
  out.add(texts.of(p.name()));
  out.add(static_cast<std::uint32_t>(p.protocol()));
  out.add(texts.of(p.country()));
  out.add(texts.of(p.city()));
  out.add(texts.of(p.flagEmoji()));
  out.add(texts.of(p.rawConfig()));
  out.add(p.isPremium() ? 1 : 0);
  out.add(texts.ofOptional(p.dnsPolicyName()));
  out.add(texts.ofOptional(p.dnsPolicyMode()));
  out.addTexts(p.dnsServers(), texts);
  out.addTexts(p.tags(), texts);
}

// Raised inside the reader for anything out of shape; never leaves this file.
struct Damaged {};

std::int64_t number(const Json& value) {
  if (!value.is_number_integer()) throw Damaged{};
  return value.get<std::int64_t>();
}

const Json& member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw Damaged{};
  return *it;
}

class Unpacker {
 public:
  // `joined` the texts back to back, `bytes` the run of numbers.
  Unpacker(std::string_view joined, QByteArray bytes) : bytes_(std::move(bytes)) {
    const std::uint32_t count = next();
    if (count > static_cast<std::uint64_t>(bytes_.size() - at_)) throw Damaged{};
    texts_.reserve(static_cast<qsizetype>(count));
    std::size_t from = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length = next();
      if (length > joined.size() - from) throw Damaged{};
      texts_.append(QString::fromUtf8(joined.data() + from, static_cast<qsizetype>(length)));
      from += length;
    }
    if (from != joined.size()) throw Damaged{};
  }

  bool atEnd() const { return at_ == bytes_.size(); }
  qsizetype bytesLeft() const { return bytes_.size() - at_; }
  std::uint32_t next() {
    // Most numbers are a single byte: text numbers go by how often a text occurs.
    if (at_ < bytes_.size()) {
      const auto byte = static_cast<unsigned char>(bytes_.at(at_));
      if (!(byte & 0x80)) {
        ++at_;
        return byte;
      }
    }
    std::uint64_t n = 0;
    for (int i = 0; i < kMaxNumberBytes; ++i) {
      if (at_ == bytes_.size()) throw Damaged{};
      // at(), not []: writable access would copy numbers that stand in the index.
      const auto byte = static_cast<unsigned char>(bytes_.at(at_++));
      n |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
      if (!(byte & 0x80)) {
        if (n > std::numeric_limits<std::uint32_t>::max()) throw Damaged{};
        return static_cast<std::uint32_t>(n);
      }
    }
    throw Damaged{};
  }
  const QString& text() {
    const std::uint32_t n = next();
    if (n >= static_cast<std::uint64_t>(texts_.size())) throw Damaged{};
    return texts_.at(static_cast<qsizetype>(n));
  }
  std::optional<QString> optionalText() {
    const std::uint32_t n = next();
    if (n == 0) return std::nullopt;
    if (n > static_cast<std::uint64_t>(texts_.size())) throw Damaged{};
    return texts_.at(static_cast<qsizetype>(n - 1));
  }
  QStringList texts() {
    const std::uint32_t count = next();
    // Each text takes a byte at least: a count beyond what is left is damage, not a huge list.
    if (count > static_cast<std::uint64_t>(bytes_.size() - at_)) throw Damaged{};
    // Most profiles list no DNS servers: an empty list without room allocates nothing.
    if (count == 0) return {};
    // Filled in place: appending 50,000 texts one by one checked the list's room each time.
    QStringList out(static_cast<qsizetype>(count));
    QString* place = out.data();
    // Copied and moved in: the copy only counts a reference, where assigning calls out of line.
    for (std::uint32_t i = 0; i < count; ++i) place[i] = QString(text());
    return out;
  }

  VpnProfile profile() {
    QString id = text();
    QString name = text();
    const std::uint32_t protocol = next();
    if (protocol >= kAllVpnProtocols.size()) throw Damaged{};
    QString country = text();
    QString city = text();
    QString flag = text();
    QString rawConfig = text();
    const std::uint32_t premium = next();
    if (premium > 1) throw Damaged{};
    std::optional<QString> dnsName = optionalText();
    std::optional<QString> dnsMode = optionalText();
    QStringList dnsServers = texts();
    QStringList tags = texts();
    return VpnProfile(std::move(id), std::move(name), kAllVpnProtocols[protocol],
                      std::move(country), std::move(city), std::move(flag), std::move(rawConfig),
                      std::move(tags), premium == 1, std::move(dnsServers), std::move(dnsName),
                      std::move(dnsMode));
  }

 private:
  QStringList texts_;
  QByteArray bytes_;
  qsizetype at_ = 0;
};

}  // namespace

std::optional<Json> catalogIndex(const ControlPlaneCatalog& catalog, const Json& data) {
  // A stored object that wraps another "data" is read through that one: the catalog mapped from
  // the answer may differ from the one the stored copy gives, so it has no index.
  if (!data.is_object() || data.contains("data")) return std::nullopt;
  Json rest = Json::object();
  for (const auto& [key, value] : data.items()) {
    if (key != kLocationLists[0] && key != kLocationLists[1]) rest[key] = value;
  }
  TextTable texts(catalog.profiles());
  Packer packed;
  packed.add(static_cast<std::uint32_t>(texts.lengths().size()));
  for (const std::uint32_t length : texts.lengths()) packed.add(length);
  for (const VpnProfile& profile : catalog.profiles()) pack(profile, texts, packed);
  Json index = Json::object();
  index[kVersion] = kCatalogIndexVersion;
  // Filled in by sealedCatalogIndex, in this place.
  index[kStamp] = "";
  index[kCount] = static_cast<std::int64_t>(catalog.profiles().size());
  // Held as JSON strings until sealed, where they go after the line of JSON as they are.
  index[kTexts] = texts.joined();
  index[kProfiles] = packed.raw();
  index[kRest] = std::move(rest);
  return index;
}

QByteArray sealedCatalogIndex(Json index, const QString& stamp) {
  std::string texts = std::move(index[kTexts].get_ref<std::string&>());
  std::string profiles = std::move(index[kProfiles].get_ref<std::string&>());
  Json head = Json::object();
  head[kVersion] = index[kVersion];
  head[kStamp] = stamp;
  head[kCount] = index[kCount];
  head[kTextsBytes] = static_cast<std::int64_t>(texts.size());
  head[kProfilesBytes] = static_cast<std::int64_t>(profiles.size());
  head[kRest] = std::move(index[kRest]);
  // Without indentation the line of JSON holds no line end: strings escape theirs.
  QByteArray out =
      QByteArray::fromStdString(head.dump(-1, ' ', false, Json::error_handler_t::replace));
  out.reserve(out.size() + 1 + static_cast<qsizetype>(texts.size() + profiles.size()));
  out.append('\n');
  out.append(texts.data(), static_cast<qsizetype>(texts.size()));
  out.append(profiles.data(), static_cast<qsizetype>(profiles.size()));
  return out;
}

std::optional<ControlPlaneCatalog> catalogFromIndex(const QByteArray& index, const QString& stamp) {
  try {
    // The line of JSON of this version; an older index is JSON whole and has no line end.
    const qsizetype lineEnd = index.indexOf('\n');
    const Json document = common::parseJson(lineEnd < 0 ? index : index.left(lineEnd));
    if (!document.is_object()) return std::nullopt;
    const std::int64_t version = number(member(document, kVersion));
    if (version != kCatalogIndexVersion && version != kJsonStringsVersion) return std::nullopt;
    const Json& storedStamp = member(document, kStamp);
    if (!storedStamp.is_string() ||
        storedStamp.get_ref<const std::string&>() != stamp.toStdString()) {
      return std::nullopt;
    }
    const std::int64_t count = number(member(document, kCount));
    const Json& rest = member(document, kRest);
    if (count < 0 || !rest.is_object() || rest.contains("data")) return std::nullopt;
    std::optional<Unpacker> packed;
    if (version == kJsonStringsVersion) {
      if (lineEnd >= 0) return std::nullopt;
      const Json& texts = member(document, kTexts);
      const Json& numbers = member(document, kProfiles);
      if (!texts.is_string() || !numbers.is_string()) throw Damaged{};
      const std::string& base64 = numbers.get_ref<const std::string&>();
      auto decoded = QByteArray::fromBase64Encoding(
          QByteArray::fromRawData(base64.data(), static_cast<qsizetype>(base64.size())),
          QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) throw Damaged{};
      packed.emplace(texts.get_ref<const std::string&>(), std::move(decoded.decoded));
    } else {
      if (lineEnd < 0) return std::nullopt;
      const std::int64_t textsBytes = number(member(document, kTextsBytes));
      const std::int64_t profilesBytes = number(member(document, kProfilesBytes));
      const qsizetype after = index.size() - lineEnd - 1;
      if (textsBytes < 0 || profilesBytes < 0 || textsBytes > after ||
          profilesBytes != after - textsBytes) {
        return std::nullopt;
      }
      const char* texts = index.constData() + lineEnd + 1;
      // Read where it stands: the index outlives the reader, which ends with this call.
      packed.emplace(
          std::string_view(texts, static_cast<std::size_t>(textsBytes)),
          QByteArray::fromRawData(texts + textsBytes, static_cast<qsizetype>(profilesBytes)));
    }
    // Each profile takes that many numbers of a byte at least: a count beyond what is left is
    // damage, and must not reserve room for profiles that are not there.
    if (count > packed->bytesLeft() / kMinProfileNumbers) return std::nullopt;
    std::vector<VpnProfile> profiles;
    profiles.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) profiles.push_back(packed->profile());
    if (!packed->atEnd()) return std::nullopt;
    return ControlPlaneCatalog(std::move(profiles), protocolsFromSummary(rest), rest,
                               accountLabelFromSummary(rest), securityPolicyFromSummary(rest),
                               dnsProfilesFromSummary(rest), true,
                               asMap(field(rest, "connection_recommendation")));
  } catch (const Damaged&) {
    return std::nullopt;
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace control_plane
