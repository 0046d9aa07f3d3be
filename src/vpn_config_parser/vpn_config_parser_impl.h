// Recognises a tunnel configuration of any kind the client handles and returns what the native
// engine runs: WireGuard and OpenVPN texts and full JSON documents as given, share links, single
// outbounds and issued-outbound envelopes as complete sing-box or Xray documents.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>

#include "common/json_fwd.h"
#include "vpn_config_parser/parsed_vpn_config.h"

class VpnConfigParser {
 public:
  // Fails with FormatError when the text is not a usable configuration, and with TypeError when
  // a VMess link carries a field of the wrong type. fallbackName is the caller's display name;
  // the result carries none, so it changes nothing.
  ParsedVpnConfig parse(const QString& text,
                        const std::optional<QString>& fallbackName = std::nullopt) const;

 private:
  using Params = QHash<QString, QString>;

  struct HostPort {
    QString server;
    std::int64_t port;
  };

  struct SingBoxConfig {
    VpnProtocol protocol;
    QString text;
  };

  // Share links (vpn_config_parser_impl.cpp).
  static ParsedVpnConfig parseVless(const QString& link);
  static ParsedVpnConfig parseVmess(const QString& link);
  static ParsedVpnConfig parseTrojan(const QString& link);
  static ParsedVpnConfig parseShadowsocks(const QString& link);
  static ParsedVpnConfig parseHysteria2(const QString& link);
  static HostPort splitHostPort(const QString& hostPart);
  static QByteArray decodeBase64(const QString& text);
  static std::optional<Json> tlsFromParams(const Params& params, bool enabled, const QString& host,
                                           bool reality);
  static Json tlsFromValues(const QString& serverName, bool insecure, const QString& fingerprint);
  static std::optional<Json> transportFromParams(const QString& type, const Params& params);
  static Json singBoxDocument(Json outbound);
  static QString documentText(const Json& document);

  // JSON documents (vpn_config_parser_json.cpp).
  static std::optional<SingBoxConfig> normalizeSingBoxConfig(const QString& text);
  static SingBoxConfig normalizeClientConfigOutbound(const Json& envelope);
  static SingBoxConfig normalizeXrayOutbound(const Json& outbound);
  static SingBoxConfig normalizeXrayVlessOutbound(const Json& outbound);
  static Json xrayDocument(const Json& outbound);
};
