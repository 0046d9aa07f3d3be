// Feeds arbitrary text to the configuration parser: it may refuse it, but must never crash,
// hang, leak or hand back a document that is not JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const ParsedVpnConfig result = VpnConfigParser().parse(text);
    const bool native =
        result.protocol() == VpnProtocol::wireGuard || result.protocol() == VpnProtocol::openVpn;
    // Native texts go through unchanged; everything else is a JSON document.
    if (native && result.rawConfig() != text) std::abort();
    if (!native && !nlohmann::json::accept(result.rawConfig().toStdString())) std::abort();
  } catch (const FormatError&) {
  } catch (const TypeError&) {
  }
  return 0;
}
