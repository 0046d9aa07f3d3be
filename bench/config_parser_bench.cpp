// Throughput of the configuration parser: share links per second, and a large sing-box document
// next to plain nlohmann parsing and dumping of the same text, so the parser's overhead on top
// of the JSON codec reads straight off one run.
#include <benchmark/benchmark.h>

#include <QString>
#include <string>
#include <vector>

#include "common/json.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

namespace {

// The document holds these vless outbounds plus one direct outbound at the end.
constexpr int kDocumentOutbounds = 2000;

// One link per scheme the parser reads: vless, vmess, trojan, ss and hy2.
std::vector<QString> shareLinks() {
  // vmess carries this JSON base64-encoded; the encoding is done here at run time rather than
  // written out.
  const QByteArray vmess =
      R"({"v":"2","ps":"node","add":"vm.example","port":"8443","id":"b831381d-6324-4d53-ad4f-)"
      R"(8cda48b30811","aid":"0","scy":"auto","net":"ws","host":"cdn.example","path":"/ray",)"
      R"("tls":"tls","sni":"cdn.example"})";
  return {
      QStringLiteral(
          "vless://b831381d-6324-4d53-ad4f-8cda48b30811@v.example:443?security=reality"
          "&sni=www.example.com&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"
          "&sid=6ba85179e30d4fc2&type=grpc&serviceName=grpc&flow=xtls-rprx-vision"
          "#Frankfurt%201"),
      QStringLiteral("vmess://") + QString::fromLatin1(vmess.toBase64()),
      QStringLiteral("trojan://password@t.example:443?sni=t.example&type=ws&path=%2Fws&host="
                     "t.example#Trojan"),
      QStringLiteral("ss://") +
          QString::fromLatin1(QByteArray("chacha20-ietf-poly1305:password").toBase64()) +
          QStringLiteral("@s.example:8388/?plugin=obfs-local%3Bobfs%3Dhttp#SS"),
      QStringLiteral("hy2://password@h.example:443?sni=h.example&insecure=1#Hy2"),
  };
}

// A full sing-box document with kDocumentOutbounds proxy outbounds, as a backend would issue.
std::string largeDocument() {
  Json outbounds = Json::array();
  for (int i = 0; i < kDocumentOutbounds; ++i) {
    Json outbound = Json::object();
    outbound["type"] = "vless";
    outbound["tag"] = "proxy-" + std::to_string(i);
    outbound["server"] = "node-" + std::to_string(i) + ".example";
    outbound["server_port"] = 443;
    outbound["uuid"] = "b831381d-6324-4d53-ad4f-8cda48b30811";
    outbound["flow"] = "xtls-rprx-vision";
    // The tls and transport objects are parsed from text once per outbound while the document is
    // built, not while it is timed.
    outbound["tls"] = Json::parse(
        R"({"enabled":true,"server_name":"www.example.com","utls":{"enabled":true,)"
        R"("fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"SbVKOEMjK0sI",)"
        R"("short_id":"6ba85179e30d4fc2"}})");
    outbound["transport"] = Json::parse(R"({"type":"grpc","service_name":"grpc"})");
    outbounds.push_back(std::move(outbound));
  }
  outbounds.push_back(Json::parse(R"({"type":"direct","tag":"direct"})"));
  Json document = Json::object();
  document["outbounds"] = std::move(outbounds);
  // route.final names the first proxy outbound, which always exists while kDocumentOutbounds is at
  // least 1.
  document["route"] = Json::parse(R"({"auto_detect_interface":true,"final":"proxy-0"})");
  // Indented by two, so the byte counts below include that whitespace.
  return document.dump(2);
}

// Each iteration parses all five links, so items per second counts links rather than iterations.
void BM_ParseShareLinks(benchmark::State& state) {
  const VpnConfigParser parser;
  const auto links = shareLinks();
  for (auto _ : state) {
    for (const auto& link : links) benchmark::DoNotOptimize(parser.parse(link));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(links.size()));
}
BENCHMARK(BM_ParseShareLinks);

void BM_NormaliseSingBoxDocument(benchmark::State& state) {
  const VpnConfigParser parser;
  const std::string utf8 = largeDocument();
  // Converted once outside the loop, so the UTF-16 conversion is not timed; bytes are still
  // counted as the UTF-8 length.
  const QString text = QString::fromStdString(utf8);
  for (auto _ : state) benchmark::DoNotOptimize(parser.parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(utf8.size()));
}
BENCHMARK(BM_NormaliseSingBoxDocument)->Unit(benchmark::kMillisecond);

// The floor for the bench above: the same text parsed and dumped with the same indent, so the two
// bytes-per-second figures compare directly.
void BM_NlohmannParseAndDumpSameDocument(benchmark::State& state) {
  const std::string utf8 = largeDocument();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(utf8).dump(2));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(utf8.size()));
}
BENCHMARK(BM_NlohmannParseAndDumpSameDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
