// The catalog load with its work held on the worker: what the main thread does meanwhile (a
// newer load, a close) decides whether the summary laid out there is stored, so an older load's
// summary never lands after a newer one's, nor after the service has closed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "common/json.h"
#include "platform/system_info.h"
#include "support/client_metadata.h"
#include "support/fake_http_transport.h"
#include "support/held_worker.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

namespace service_worker_cases {

const QString kA = QStringLiteral("https://a.test/api/v1");

QByteArray summaryWithServer(int id) {
  return QStringLiteral(R"({"data":{"servers":[{"id":%1,"slug":"de-fra-%1","name":"Frankfurt %1",)"
                        R"("country_code":"DE"}],"protocols":[{"id":1,"slug":"wg",)"
                        R"("name":"WireGuard","protocol_type":"wireguard"}]}})")
      .arg(id)
      .toUtf8();
}

class QuietSystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override { return {}; }
};

using Load = testing_support::RunSyncState<ControlPlaneCatalog>;

struct Harness {
  Harness() {
    secure.preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("guest-1"));
    service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(QUrl(kA), {}), LogSink(), testMetadata(), store,
        ControlPlaneService::Platform{http, time, secure, prefs, systemInfo, worker});
  }

  std::shared_ptr<Load> startLoad() {
    auto state = std::make_shared<Load>();
    testing_support::runSyncDriver(service->bootstrapCatalogData(false), state);
    return state;
  }
  // Moves time on until the worker holds `jobs` jobs.
  void untilHeld(std::size_t jobs) {
    while (worker.held() < jobs && time.nextDue()) time.advance(*time.nextDue());
    ASSERT_EQ(worker.held(), jobs);
  }
  void finish() {
    for (;;) {
      worker.runAll();
      if (!time.nextDue()) break;
      time.advance(*time.nextDue());
    }
  }
  // The id of the server the stored summary holds; nothing when none is stored.
  std::optional<int> storedServer() {
    const std::optional<Json> summary = runSync(store.accessSummary());
    if (!summary) return std::nullopt;
    return summary->at("servers").at(0).at("id").get<int>();
  }

  VirtualTime time;
  FakeHttpTransport http{&time};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  ControlPlaneStore store{prefs, secure, time};
  QuietSystemInfo systemInfo;
  testing_support::HeldWorker worker;
  std::unique_ptr<ControlPlaneService> service;
};

TEST(ControlPlaneServiceWorkerTest, ASummaryLaidOutOnTheWorkerIsStoredOnlyIfStillTheNewest) {
  enum class Meanwhile { nothing, newerLoadAsks, newerLoadDecodes, close };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    std::optional<int> stored;
  };
  const Case cases[] = {
      {"nothing happens", Meanwhile::nothing, 1},
      {"a newer load has asked", Meanwhile::newerLoadAsks, 2},
      {"a newer load's answer waits for the worker too", Meanwhile::newerLoadDecodes, 2},
      {"the service closes", Meanwhile::close, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.http.onSequence(kA + "/access/summary", {FakeReply::json(200, summaryWithServer(1)),
                                               FakeReply::json(200, summaryWithServer(2))});
    const auto older = h.startLoad();
    // Its answer decoded and mapped; then it is held while it is laid out for the disk.
    h.untilHeld(1);
    ASSERT_TRUE(h.worker.runNext());
    h.untilHeld(1);
    std::shared_ptr<Load> newer;
    switch (c.meanwhile) {
      case Meanwhile::nothing:
        break;
      case Meanwhile::newerLoadAsks:
        newer = h.startLoad();
        break;
      case Meanwhile::newerLoadDecodes:
        newer = h.startLoad();
        h.untilHeld(2);
        break;
      case Meanwhile::close:
        h.service->close();
        break;
    }
    ASSERT_FALSE(older->done);
    h.finish();
    ASSERT_TRUE(older->done);
    ASSERT_FALSE(older->error);
    // The older load still answers with its own catalog.
    EXPECT_EQ(older->value->data().at("servers").at(0).at("id"), 1);
    if (newer) {
      ASSERT_TRUE(newer->done);
      ASSERT_FALSE(newer->error);
    }
    EXPECT_EQ(h.storedServer(), c.stored);
  }
}

}  // namespace service_worker_cases
