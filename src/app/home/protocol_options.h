// The protocol choices a location offers, their preference keys, and how the stored preference
// picks one of them. Pure rules over values: the controller and the settings screen call the
// same functions, so both always agree on what is selected.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/api/control_plane/types.h"
#include "vpn_domain/models/vpn_profile.h"
#include "vpn_domain/models/vpn_protocol.h"

// One protocol choice offered for a location.
class ProtocolPreferenceOption {
 public:
  ProtocolPreferenceOption(QString key, VpnProtocol protocol, QString label,
                           ControlPlaneProtocol backendProtocol);

  // The preference key; unique within one option list.
  const QString& key() const { return key_; }
  VpnProtocol protocol() const { return protocol_; }
  // The backend protocol's display name.
  const QString& label() const { return label_; }
  // The whole backend record, with its access rights.
  const ControlPlaneProtocol& backendProtocol() const { return backendProtocol_; }

 private:
  QString key_;
  VpnProtocol protocol_;
  QString label_;
  ControlPlaneProtocol backendProtocol_;
};

using ProtocolPreferenceOptions = std::vector<ProtocolPreferenceOption>;

// The options of a location, from its option tags or, when none of them decodes, from the catalog
// protocols its id, slug and type tags name. No profile, no options.
ProtocolPreferenceOptions protocolPreferenceOptionsForProfile(
    const std::vector<ControlPlaneProtocol>& catalogProtocols, const VpnProfile& profile);
ProtocolPreferenceOptions protocolPreferenceOptionsForProfile(
    const std::vector<ControlPlaneProtocol>& catalogProtocols,
    const std::optional<VpnProfile>& profile);

namespace home {

// The selection value that lets the backend choose.
inline const QString kAutoProtocolKey = QStringLiteral("auto");

// "backend:3", else "backend-slug:vless-reality", else "backend-type:WireGuard:Fast".
QString backendProtocolPreferenceKey(const ControlPlaneProtocol& protocol);

// One option tag value (base64 JSON of a protocol object, either alphabet, padding optional)
// read back; nothing when any step of the decoding fails or the JSON is not an object.
std::optional<ControlPlaneProtocol> protocolFromAvailableOptionTag(const QString& value);

// One option per distinct key, in order; the first protocol with a key wins.
ProtocolPreferenceOptions protocolPreferenceOptionsFromProtocols(
    const std::vector<ControlPlaneProtocol>& protocols);

// The option a stored preference selects: the first with exactly the stored key, else the first
// with the stored protocol (older preferences hold a protocol only), else none (Auto).
std::optional<ProtocolPreferenceOption> selectedProtocolOption(
    const ProtocolPreferenceOptions& options, const std::optional<QString>& preferenceKey,
    const std::optional<VpnProtocol>& preferenceProtocol);

// The protocol name the backend issued ("protocol" "name", else "slug"), else the display label
// of the issued profile's protocol.
QString issuedProtocolLabel(const IssuedProfile& issued);

// The location's region slug, for log lines and report metadata.
std::optional<QString> regionSlugForProfile(const VpnProfile& profile);

}  // namespace home
