// The catalog mapper's readers of the summary: lenient, and exact about a value's JSON kind.
#include "app/api/control_plane/catalog_mapping.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string>

namespace control_plane::catalog_mapping {

const Json& nullJson() {
  static const Json kNull;
  return kNull;
}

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

QString prefixedNumber(QLatin1String prefix, QLatin1String separator, int64_t value) {
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  QString text(prefix.size() + separator.size() + (end - digits), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : prefix) *out++ = QLatin1Char(c);
  for (const char c : separator) *out++ = QLatin1Char(c);
  for (const char* d = digits; d != end; ++d) *out++ = QLatin1Char(*d);
  return text;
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

}  // namespace control_plane::catalog_mapping
