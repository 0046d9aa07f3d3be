// Feeds arbitrary text to the configuration parser: it may refuse it, but must never crash,
// hang, leak or hand back a document that is not JSON, and what it hands back it reads again as
// the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/errors.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

namespace {

// nlohmann's own check takes a NUL byte for the end of the text; JSON has no raw NUL anywhere.
bool isJson(const std::string& text) {
  return text.find('\0') == std::string::npos && nlohmann::json::accept(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::optional<ParsedVpnConfig> result;
  try {
    result = VpnConfigParser().parse(text);
  } catch (const FormatError&) {
    return 0;
  } catch (const TypeError&) {
    return 0;
  }
  const bool native =
      result->protocol() == VpnProtocol::wireGuard || result->protocol() == VpnProtocol::openVpn;
  // Native texts go through unchanged; everything else is a JSON document.
  if (native && result->rawConfig() != text) std::abort();
  if (native) return 0;
  if (!isJson(result->rawConfig().toStdString())) std::abort();
  // Read again it is a full document, passed on unchanged. Its protocol may turn to Xray: a full
  // document counts as one when an outbound carries a proxy "protocol" member, which a sing-box
  // outbound may hold and the parser keeps.
  try {
    const ParsedVpnConfig again = VpnConfigParser().parse(result->rawConfig());
    const bool sameProtocol =
        again.protocol() == result->protocol() || again.protocol() == VpnProtocol::xray;
    if (!sameProtocol || again.rawConfig() != result->rawConfig()) std::abort();
  } catch (const Error&) {
    std::abort();
  }
  return 0;
}
