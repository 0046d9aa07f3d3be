// Feeds arbitrary bootstrap-configuration documents to the reader and applies each to an API
// client: the list stays non-empty and holds only acceptable URLs, and the worst-case duration
// is never negative.
#include <cstdlib>

#include "app/api/marlune_api_bootstrap_config.h"
#include "app/api/marlune_api_client.h"
#include "fuzz_input.h"
#include "platform/http_transport.h"

namespace {

// Nothing is sent: applying a configuration makes no request.
class NoTransport final : public platform::HttpTransport {
 public:
  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest) override {
    throw platform::HttpTransportError(QStringLiteral("no network in the fuzz target"));
    co_return platform::HttpResponse{};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Json> document = fuzz::jsonOf(data, size);
  if (!document) return 0;
  const MarluneApiBootstrapConfig config = MarluneApiBootstrapConfig::fromJson(*document);
  static NoTransport transport;
  MarluneApiClient client(
      MarluneApiConfig(QUrl(QStringLiteral("https://api.marlune-vpn.example/api/v1")),
                       {QUrl(QStringLiteral("https://api2.marlune-vpn.example/api/v1"))}),
      {},
      MarluneClientMetadata(QStringLiteral("desktop"), QStringLiteral("marlune"),
                            QStringLiteral("1.0.0"), QStringLiteral("1"), QStringLiteral("linux"),
                            QStringLiteral("6"), QStringLiteral("x64"), QStringLiteral("en"),
                            QStringLiteral("6.4"), QStringLiteral("release"), 4),
      transport);
  client.applyBootstrapConfig(config);
  const QList<QUrl> list = client.baseUris();
  if (list.isEmpty()) std::abort();
  for (const QUrl& uri : list) {
    if (!MarluneApiConfig::validApiUri(MarluneApiConfig::uriText(uri))) std::abort();
  }
  if (client.worstCaseRequestDuration().count() < 0) std::abort();
  return 0;
}
