// The parser's answer: which tunnel protocol the native engine runs and the text it runs.
#pragma once

#include <QString>
#include <utility>

#include "vpn_domain/models/vpn_protocol.h"

class ParsedVpnConfig {
 public:
  ParsedVpnConfig(VpnProtocol protocol, QString rawConfig)
      : protocol_(protocol), rawConfig_(std::move(rawConfig)) {}

  VpnProtocol protocol() const { return protocol_; }
  // The configuration handed to the native engine.
  const QString& rawConfig() const { return rawConfig_; }

 private:
  VpnProtocol protocol_;
  QString rawConfig_;
};
