// Reading the bootstrap configuration document leniently.
#include "app/api/marlune_api_bootstrap_config.h"

#include <algorithm>
#include <limits>

#include "app/api/marlune_api_config.h"
#include "common/json.h"
#include "common/json_readers.h"
#include "common/text.h"

namespace {

using common::member;

// A whole number of at least 1, given as a number or as text; nothing otherwise.
std::optional<std::int64_t> positiveInt(const Json* value) {
  // A null or absent member yields nothing, so a missing key and an explicit null are treated
  // alike.
  if (!value || value->is_null()) return std::nullopt;
  std::optional<std::int64_t> number;
  if (value->is_number_unsigned()) {
    // An unsigned value above the int64 range is clamped to the int64 maximum rather than wrapped
    // to a negative number, so it still counts as a positive whole number.
    const auto u = value->get<std::uint64_t>();
    number = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
  } else if (value->is_number_integer()) {
    number = value->get<std::int64_t>();
  } else {
    // Any other kind of value, a string included, is judged by its text form through
    // parseIntegerLiteral; a text it cannot read gives nothing.
    number = common::parseIntegerLiteral(common::textOrJson(*value));
  }
  // Zero and negative counts are rejected, so a zero time-out or refresh interval is never
  // adopted.
  if (!number || *number < 1) return std::nullopt;
  return number;
}

}  // namespace

MarluneApiBootstrapConfig::MarluneApiBootstrapConfig(
    QList<QUrl> baseUris, std::optional<std::chrono::seconds> refreshInterval,
    std::optional<std::chrono::milliseconds> requestTimeout)
    : baseUris_(std::move(baseUris)),
      refreshInterval_(refreshInterval),
      requestTimeout_(requestTimeout) {}

MarluneApiBootstrapConfig MarluneApiBootstrapConfig::fromJson(const Json& value) {
  static const Json kEmpty = Json::object();
  // A document that is not an object is read as an empty one, which gives no URLs and neither
  // value.
  const Json* root = value.is_object() ? &value : &kEmpty;
  // An empty or non-object "data" is ignored and the top level is read instead; for example,
  // {"data":{},"api":{...}} reads the top-level "api".
  if (const Json* data = member(*root, "data"); data && data->is_object() && !data->empty()) {
    root = data;
  }
  const Json* api = member(*root, "api");
  const Json& section = api && api->is_object() ? *api : kEmpty;

  QList<QString> candidates;
  // URLs from "endpoints" come before those from "base_urls", and that order survives because
  // de-duplication keeps each URL's first place.
  if (const Json* endpoints = member(section, "endpoints"); endpoints && endpoints->is_array()) {
    for (const Json& endpoint : *endpoints) {
      const Json* baseUrl = member(endpoint, "base_url");
      if (baseUrl && baseUrl->is_string()) candidates.append(baseUrl->get<QString>());
    }
  }
  if (const Json* baseUrls = member(section, "base_urls"); baseUrls && baseUrls->is_array()) {
    for (const Json& entry : *baseUrls) {
      if (entry.is_string()) candidates.append(entry.get<QString>());
    }
  }
  QList<QUrl> accepted;
  for (const QString& candidate : candidates) {
    // Trimmed here because validApiUri does not trim its text.
    if (auto uri = MarluneApiConfig::validApiUri(candidate.trimmed())) accepted.append(*uri);
  }

  std::optional<std::chrono::seconds> refresh;
  if (auto seconds = positiveInt(member(section, "refresh_interval_seconds"))) {
    // Capped at kMaxRefreshInterval so that converting the interval to milliseconds cannot
    // overflow.
    refresh = std::chrono::seconds(std::min<std::int64_t>(*seconds, kMaxRefreshInterval.count()));
  }
  std::optional<std::chrono::milliseconds> timeout;
  if (auto ms = positiveInt(member(section, "request_timeout_ms"))) {
    // The time-out is not capped here; the client's worstCaseRequestDuration saturates instead.
    timeout = std::chrono::milliseconds(*ms);
  }
  return MarluneApiBootstrapConfig(marluneDedupeUris(accepted), refresh, timeout);
}
