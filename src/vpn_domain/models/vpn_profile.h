// One connectable (or listable) profile with its final tunnel configuration. Its map form is the
// `profile` argument of the native connect call and the element form of the stored profile list.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

#include "common/json_fwd.h"
#include "vpn_domain/models/vpn_protocol.h"

class VpnProfile {
 public:
  VpnProfile(QString id, QString name, VpnProtocol protocol, QString country, QString city,
             QString flagEmoji, QString rawConfig, QStringList tags, bool isPremium,
             QStringList dnsServers, std::optional<QString> dnsPolicyName = std::nullopt,
             std::optional<QString> dnsPolicyMode = std::nullopt);

  // Reads the map form; defaults fill absent or null keys. A key present with the wrong type
  // raises TypeError ("protocol" never does: an unknown value reads as singBox).
  static VpnProfile fromMap(const Json& map);
  Json toMap() const;

  const QString& id() const { return id_; }
  const QString& name() const { return name_; }
  VpnProtocol protocol() const { return protocol_; }
  const QString& country() const { return country_; }
  const QString& city() const { return city_; }
  const QString& flagEmoji() const { return flagEmoji_; }
  const QString& rawConfig() const { return rawConfig_; }
  const QStringList& tags() const { return tags_; }
  bool isPremium() const { return isPremium_; }
  const QStringList& dnsServers() const { return dnsServers_; }
  const std::optional<QString>& dnsPolicyName() const { return dnsPolicyName_; }
  const std::optional<QString>& dnsPolicyMode() const { return dnsPolicyMode_; }

  // True when the configuration holds more than white space.
  bool hasConfig() const;

  bool operator==(const VpnProfile& other) const = default;

 private:
  QString id_;
  QString name_;
  VpnProtocol protocol_;
  QString country_;
  QString city_;
  QString flagEmoji_;
  QString rawConfig_;
  QStringList tags_;
  bool isPremium_;
  QStringList dnsServers_;
  std::optional<QString> dnsPolicyName_;
  std::optional<QString> dnsPolicyMode_;
};

// The white-flag emoji shown for profiles without a country.
inline const QString kDefaultFlagEmoji = QStringLiteral("\U0001F3F3\uFE0F");

size_t qHash(const VpnProfile& profile, size_t seed = 0);

template <>
struct std::hash<VpnProfile> {
  size_t operator()(const VpnProfile& p) const { return qHash(p); }
};
