// Readers the parser tests share: the error a text gives and the documents it produces.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

namespace parser_test {

inline ParsedVpnConfig parse(const QString& text) { return VpnConfigParser().parse(text); }

// The message of the FormatError that parsing gives; other outcomes are named so that a table
// row shows what happened instead.
inline QString parseError(const QString& text) {
  try {
    const auto result = parse(text);
    return QStringLiteral("<parsed as %1>").arg(name(result.protocol()));
  } catch (const FormatError& e) {
    return e.message();
  } catch (const Error& e) {
    return QStringLiteral("<other error: %1>").arg(e.message());
  }
}

inline Json documentOf(const ParsedVpnConfig& config) {
  return Json::parse(config.rawConfig().toStdString());
}

// The first outbound of the document a link produces.
inline Json proxyOf(const QString& link) { return documentOf(parse(link)).at("outbounds").at(0); }

inline std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The member's JSON text, "absent" when there is none; compares order and types at once.
inline std::string memberDump(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? std::string("absent") : it->dump();
}

inline QString base64(const QByteArray& bytes,
                      QByteArray::Base64Options options = QByteArray::Base64Encoding) {
  return QString::fromLatin1(bytes.toBase64(options));
}

}  // namespace parser_test
