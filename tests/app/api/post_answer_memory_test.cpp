// Peak memory of answers near and past the cap on the POST roads the services take: the guest
// bootstrap, issuing a connection profile and an issue report, each answered by a server on
// 127.0.0.1 that generates its body as it sends it (so the server holds none of it).
#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/issue_reports/issue_report_client.h"
#include "app/api/marlune_api_client.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/system_info.h"
#include "support/client_metadata.h"
#include "support/inline_worker.h"
#include "support/peak_memory.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/fixed_system_info.h"

namespace {

using namespace std::chrono_literals;
using testing_support::runSync;

constexpr qint64 kMiB = 1024 * 1024;
// How far one road's peak may stray from the GET's with the same answer. Without optimisation
// and without the sanitizer's allocator the peak of one road and answer varies with the
// machine's load: measured 25 MiB apart from run to run, and up to 38 MiB over the GET's.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__OPTIMIZE__)
constexpr qint64 kRoadSlack = 48 * kMiB;
#else
constexpr qint64 kRoadSlack = 16 * kMiB;
#endif

using testing_support::peakResidentBytes;
using testing_support::resetPeakResident;

// Answers every POST with `status` and `bytes` of text: words with runs of white space, as an
// error page has them, or one JSON object padded with a long string.
class GeneratingServer {
 public:
  GeneratingServer() {
    const auto answer = [this](const httplib::Request&, httplib::Response& res) {
      const long total = bytes.load();
      const bool json = asJson.load();
      res.status = status.load();
      // Without a length, so only reading stops an answer past the cap; of media types the
      // server does not compress, so what is measured is the answer itself.
      res.set_chunked_content_provider(
          json ? "application/problem+json; charset=utf-8" : "application/octet-stream; charset=utf-8",
          [total, json](size_t offset, httplib::DataSink& sink) {
            const size_t end = static_cast<size_t>(total);
            if (offset >= end) {
              sink.done();
              return true;
            }
            static const std::string kText = [] {
              std::string t;
              while (t.size() < 65536) t += "lorem  ipsum \n\t dolor   ";
              return t;
            }();
            const size_t n = std::min<size_t>(65536 - offset % 65536, end - offset);
            std::string chunk = json ? std::string(n, 'x') : kText.substr(offset % 65536, n);
            if (json) {
              for (size_t i = offset; i < offset + n; ++i) {
                if (i < kJsonHead.size()) chunk[i - offset] = kJsonHead[i];
                if (i + 3 >= end) chunk[i - offset] = "\"}}"[i + 3 - end];
              }
            }
            return sink.write(chunk.data(), chunk.size());
          });
    };
    server_.Post(".*", answer);
    server_.Get(".*", answer);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~GeneratingServer() {
    server_.stop();
    thread_.join();
  }
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port_)); }

  std::atomic<int> status{422};
  std::atomic<long> bytes{1000};
  std::atomic<bool> asJson{false};

 private:
  static inline const std::string kJsonHead = R"({"data":{"pad":")";
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Everything a service needs, over the real transport and clock.
struct Road {
  explicit Road(const QUrl& base)
      : service(MarluneApiConfig(base, {}), {}, testMetadata(), store,
                ControlPlaneService::Platform{http, clock, secure, prefs, systemInfo, worker}),
        api(MarluneApiConfig(base, {}), {}, testMetadata(), http),
        reports(api, clock) {}
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport http{timers};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  ControlPlaneStore store{prefs, secure, clock};
  testing_support::EmptySystemInfo systemInfo;
  testing_support::InlineWorker worker;
  ControlPlaneService service;
  MarluneApiClient api;
  IssueReportClient reports;
};

VpnProfile germanyAuto() {
  return VpnProfile(QStringLiteral("catalog-1"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    QString(),
                    {QStringLiteral("backend"), QStringLiteral("backend-location-kind:region"),
                     QStringLiteral("backend-selection:auto"),
                     QStringLiteral("backend-filter-region-slug:de-fra"),
                     QStringLiteral("backend-protocol-type:wireguard")},
                    true, {});
}

// Each POST road of the services against the GET of the summary, with an error page just under
// the cap, a JSON answer just under it and an answer past it: a POST's answer costs no more
// than a GET's, and one past the cap stays within 64 MiB of an ordinary answer.
TEST(MarluneApiClientMemoryTest, APostAnswerCostsNoMoreThanAGetAnswer) {
  GeneratingServer backend;
  if (!peakResidentBytes() || !resetPeakResident()) GTEST_SKIP() << "no peak-memory figures here";
#if defined(__SANITIZE_ADDRESS__)
  if (!QByteArray(qgetenv("ASAN_OPTIONS")).contains("quarantine_size_mb=0")) {
    GTEST_SKIP() << "needs ASAN_OPTIONS with quarantine_size_mb=0";
  }
#endif
  struct RoadCase {
    const char* name;
    std::function<void(Road&)> run;
  };
  const RoadCase roads[] = {
      {"GET summary",
       [](Road& r) {
         r.secure.preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("g-1"));
         (void)runSync(r.service.bootstrapCatalogData(false, false), 60s);
       }},
      {"guest bootstrap",
       [](Road& r) { (void)runSync(r.service.bootstrapCatalogData(false, false), 60s); }},
      {"connection profile",
       [](Road& r) {
         r.secure.preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("g-1"));
         (void)runSyncErrorText(r.service.issue(germanyAuto(),
                                                {.privateKeys = Json{{"wireguard", "P="}},
                                                 .publicKeys = Json{{"wireguard", "Q="}}},
                                                std::nullopt),
                                60s);
       }},
      {"issue report",
       [](Road& r) {
         IssueReportClient::Submission s;
         s.email = QStringLiteral("a@b.test");
         s.description = QStringLiteral("It broke.");
         (void)runSyncErrorText(r.reports.submit(s), 60s);
       }},
  };
  struct Answer {
    const char* name;
    int status;
    bool json;
    long bytes;
  };
  const Answer answers[] = {
      {"error page under the cap", 422, false, 32 * kMiB - 4096},
      {"JSON under the cap", 201, true, 32 * kMiB - 4096},
      {"error JSON under the cap", 422, true, 32 * kMiB - 4096},
      {"answer past the cap", 201, true, 400'000'000},
  };
  // The extra peak of each answer over an ordinary one; the GET's first.
  std::vector<qint64> getExtra;
  for (const auto& road : roads) {
    const bool isGet = &road == &roads[0];
    for (size_t i = 0; i < std::size(answers); ++i) {
      const Answer& answer = answers[i];
      SCOPED_TRACE(std::string(road.name) + ", " + answer.name);
      backend.status = answer.status;
      backend.asJson = answer.json;
      backend.bytes = 1000;
      ASSERT_TRUE(resetPeakResident());
      {
        Road r(backend.base());
        road.run(r);
      }
      const qint64 ordinary = *peakResidentBytes();
      backend.bytes = answer.bytes;
      ASSERT_TRUE(resetPeakResident());
      {
        Road r(backend.base());
        road.run(r);
      }
      const qint64 extra = *peakResidentBytes() - ordinary;
      std::cout << road.name << ", " << answer.name << ": " << extra / kMiB << " MiB more\n";
      if (isGet) {
        getExtra.push_back(extra);
      } else {
        EXPECT_LE(extra, getExtra.at(i) + kRoadSlack);
      }
      if (answer.bytes > 32 * kMiB) {
        EXPECT_LE(extra, 64 * kMiB);
      }
    }
  }
}

}  // namespace
