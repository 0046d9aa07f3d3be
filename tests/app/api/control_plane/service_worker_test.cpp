// The catalog load with its work held on the worker: what the main thread does meanwhile (a
// newer load, a close) decides whether the summary laid out there is stored, so an older load's
// summary never lands after a newer one's, nor after the service has closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/marlune_local_reset.h"
#include "common/json.h"
#include "platform/preferences_store.h"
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

// The class of sessions that end while their load's work is on the worker: the drop cleared the
// stored summary, and the late summary of that session is not stored again; the load still
// answers. A guest's load, whose identity no drop ends, stores its summary.
TEST(ControlPlaneServiceWorkerTest, ASummaryOfASessionThatEndedMeanwhileIsNotStored) {
  enum class Step { decoding, layingOut };
  struct Case {
    const char* name;
    bool account;
    Step heldAt;  // where the load waits on the worker when the session ends
    bool dropped;
    std::optional<int> stored;
  };
  const Case cases[] = {
      {"an account's load, nothing happens", true, Step::layingOut, false, 1},
      {"dropped while its answer is decoded", true, Step::decoding, true, std::nullopt},
      {"dropped while it is laid out for the disk", true, Step::layingOut, true, std::nullopt},
      {"a guest's load while another session is dropped", false, Step::decoding, true, 1},
  };
  const QString token = QStringLiteral("account-token");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    if (c.account) {
      h.secure.preload(QStringLiteral("marlunevpn.secure.auth_token"), token);
      h.secure.preload(QStringLiteral("marlunevpn.secure.registered_device_credential"),
                       QStringLiteral("device-cred"));
      h.prefs.preload(QStringLiteral("marlunevpn.account.user"), Json::parse(R"({"id":5})"));
      h.prefs.preload(QStringLiteral("marlunevpn.account.device"), Json::parse(R"({"id":7})"));
    }
    h.http.on(kA + "/access/summary", FakeReply::json(200, summaryWithServer(1)));
    const auto load = h.startLoad();
    h.untilHeld(1);
    if (c.heldAt == Step::layingOut) {
      ASSERT_TRUE(h.worker.runNext());
      h.untilHeld(1);
    }
    if (c.dropped) {
      auto drop = std::make_shared<testing_support::RunSyncState<bool>>();
      testing_support::runSyncDriver(h.service->dropRejectedAccountSession(token), drop);
      ASSERT_TRUE(drop->done);
      EXPECT_EQ(*drop->value, c.account);
    }
    ASSERT_FALSE(load->done);
    h.finish();
    ASSERT_TRUE(load->done);
    ASSERT_FALSE(load->error);
    EXPECT_EQ(load->value->data().at("servers").at(0).at("id"), 1);
    EXPECT_EQ(h.storedServer(), c.stored);
  }
}

// The class of stored summaries decoded on the worker while the service closes and whoever made
// it takes its stores away: the read ends there. An expired or damaged summary is removed only
// by a service still open; ASan reports any touch of a destroyed store.
TEST(ControlPlaneServiceWorkerTest, AStoredSummaryDecodedAfterTheCloseTouchesNoGoneStore) {
  enum class Stored { fresh, expired, damaged };
  enum class Road { toShow, failedLoad };
  struct Case {
    const char* name;
    Stored stored;
    Road road;
  };
  const Case cases[] = {
      {"a fresh summary to show", Stored::fresh, Road::toShow},
      {"an expired summary to show", Stored::expired, Road::toShow},
      {"a damaged summary to show", Stored::damaged, Road::toShow},
      {"a failed load falls back to a fresh one", Stored::fresh, Road::failedLoad},
      {"a failed load falls back to an expired one", Stored::expired, Road::failedLoad},
      {"a failed load falls back to a damaged one", Stored::damaged, Road::failedLoad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    FakeHttpTransport http{&time};
    QuietSystemInfo systemInfo;
    testing_support::HeldWorker worker;
    auto prefs = std::make_unique<MemoryPreferencesStore>();
    auto secure = std::make_unique<MemorySecureStore>();
    auto store = std::make_unique<ControlPlaneStore>(*prefs, *secure, time);
    secure->preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("guest-1"));
    if (c.stored == Stored::damaged) {
      prefs->preloadDocument(QStringLiteral("marlunevpn.access_summary"), "[1,2,3]");
    } else {
      runSync(store->saveAccessSummary(Json::parse(summaryWithServer(1).toStdString())));
      if (c.stored == Stored::expired) time.advance(ControlPlaneStore::kAccessSummaryLifetime * 2);
    }
    auto service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(QUrl(kA), {}), LogSink(), testMetadata(), *store,
        ControlPlaneService::Platform{http, time, *secure, *prefs, systemInfo, worker});
    http.on(kA + "/access/summary", FakeReply::json(503, "{}"));

    auto shown =
        std::make_shared<testing_support::RunSyncState<std::optional<ControlPlaneCatalog>>>();
    auto loaded = std::make_shared<Load>();
    if (c.road == Road::toShow) {
      testing_support::runSyncDriver(service->cachedCatalogToShow(), shown);
    } else {
      testing_support::runSyncDriver(service->bootstrapCatalogData(false), loaded);
    }
    // Until the stored text waits on the worker to be decoded.
    while (worker.held() == 0 && time.nextDue()) time.advance(*time.nextDue());
    ASSERT_EQ(worker.held(), 1u);
    service->close();
    store.reset();
    secure.reset();
    prefs.reset();
    worker.runAll();
    time.advance(std::chrono::seconds(1));
    worker.runAll();

    EXPECT_TRUE(c.road == Road::toShow ? shown->done : loaded->done);
    EXPECT_FALSE(shown->error);
    EXPECT_FALSE(loaded->error);
    service.reset();
  }
}

// A summary large enough for the preferences store to write it on its worker.
QByteArray largeSummaryForTheDisk() {
  QStringList servers;
  const QString padding(200, u'x');
  for (int id = 1; id <= 1500; ++id) {
    servers.append(QStringLiteral(R"({"id":%1,"slug":"de-fra-%1","name":"Frankfurt %1",)"
                                  R"("country_code":"DE","note":"%2"})")
                       .arg(id)
                       .arg(padding));
  }
  return (QStringLiteral(R"({"data":{"servers":[)") + servers.join(u',') +
          QStringLiteral(R"(],"protocols":[{"id":1,"slug":"wg","name":"WireGuard",)"
                         R"("protocol_type":"wireguard"}]}})"))
      .toUtf8();
}

// The documents beside the settings in `folder`, by name.
QStringList storedDocumentsIn(const QString& folder) {
  QStringList documents;
  for (const QString& file : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
    if (file != QStringLiteral("settings.json")) documents.append(file.chopped(5));
  }
  return documents;
}

// Starts a catalog load that brings the large summary and runs its decode and lay-out on
// `worker`: the summary's file is what the load waits for next.
std::shared_ptr<Load> loadLargeSummaryUntilItsFile(ControlPlaneService& service,
                                                   FakeHttpTransport& http,
                                                   testing_support::HeldWorker& worker,
                                                   VirtualTime& time) {
  http.on(kA + "/access/summary", FakeReply::json(200, largeSummaryForTheDisk()));
  auto loaded = std::make_shared<Load>();
  testing_support::runSyncDriver(service.bootstrapCatalogData(false), loaded);
  for (int job = 0; job < 2; ++job) {
    while (worker.held() == 0 && time.nextDue()) time.advance(*time.nextDue());
    if (!worker.runNext()) ADD_FAILURE() << "no decode or lay-out on the worker";
  }
  return loaded;
}

// The class of closes while the summary's file is being written on the store's worker, or
// removed behind that write: whoever closed the service may wipe the stores (a local reset) or
// take them away at once, and the rest of the save or the clear (the index, the older keys) must
// not follow into them.
TEST(ControlPlaneServiceWorkerTest, AChangeWhoseFileWaitsOnTheWorkerStopsOnceTheServiceCloses) {
  enum class Meanwhile { nothing, closeAndReset, closeAndDestroy, dropCloseAndDestroy };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    QStringList documents;  // in the folder once everything has run
  };
  const Case cases[] = {
      {"nothing happens", Meanwhile::nothing,
       {QStringLiteral("marlunevpn.access_summary"),
        QStringLiteral("marlunevpn.access_summary_index")}},
      {"closed and the stores reset", Meanwhile::closeAndReset, {}},
      // The file's write began while the service was open: it still reaches the disk.
      {"closed and the stores taken away", Meanwhile::closeAndDestroy,
       {QStringLiteral("marlunevpn.access_summary")}},
      // The drop's removal of the summary follows the write on the worker.
      {"the session dropped, then closed and the stores taken away",
       Meanwhile::dropCloseAndDestroy, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/settings.json");
    VirtualTime time;
    FakeHttpTransport http{&time};
    QuietSystemInfo systemInfo;
    testing_support::HeldWorker worker;
    auto prefs = std::make_unique<platform::JsonFilePreferencesStore>(path, LogSink());
    prefs->setDocumentWorker(&worker);
    auto secure = std::make_unique<MemorySecureStore>();
    auto store = std::make_unique<ControlPlaneStore>(*prefs, *secure, time);
    const QString token = QStringLiteral("account-token");
    secure->preload(QStringLiteral("marlunevpn.secure.auth_token"), token);
    secure->preload(QStringLiteral("marlunevpn.secure.registered_device_credential"),
                    QStringLiteral("device-cred"));
    auto service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(QUrl(kA), {}), LogSink(), testMetadata(), *store,
        ControlPlaneService::Platform{http, time, *secure, *prefs, systemInfo, worker});
    // Decoded, laid out, and then its file waits on the worker.
    const auto loaded = loadLargeSummaryUntilItsFile(*service, http, worker, time);
    ASSERT_EQ(worker.held(), 1u);
    ASSERT_FALSE(loaded->done);
    auto reset = std::make_shared<testing_support::RunSyncState<MarluneLocalResetResult>>();
    auto drop = std::make_shared<testing_support::RunSyncState<bool>>();
    switch (c.meanwhile) {
      case Meanwhile::nothing:
        break;
      case Meanwhile::closeAndReset:
        service->close();
        testing_support::runSyncDriver(MarluneLocalReset(*prefs, *secure).clearAll(), reset);
        break;
      case Meanwhile::dropCloseAndDestroy:
        testing_support::runSyncDriver(service->dropRejectedAccountSession(token), drop);
        ASSERT_EQ(worker.held(), 2u);
        [[fallthrough]];
      case Meanwhile::closeAndDestroy:
        service->close();
        store.reset();
        secure.reset();
        prefs.reset();
        break;
    }
    worker.runAll();
    ASSERT_TRUE(loaded->done);
    EXPECT_FALSE(loaded->error);
    EXPECT_EQ(loaded->value->data().at("servers").size(), 1500u);
    if (c.meanwhile == Meanwhile::closeAndReset) {
      EXPECT_TRUE(reset->done);
    }
    service.reset();
    prefs.reset();
    EXPECT_EQ(storedDocumentsIn(dir.path()), c.documents);
  }
}

// The class of stored summaries found expired while their file still waits on the store's
// worker: the removal follows the write there, and once the service has closed meanwhile (its
// stores taken away) the rest of the removal (the older keys, the index) does not follow into
// them; ASan reports any touch of a destroyed store.
TEST(ControlPlaneServiceWorkerTest,
     AnExpiredSummaryRemovedBehindItsWriteStopsOnceTheServiceCloses) {
  struct Case {
    const char* name;
    bool closeAndDestroy;
  };
  const Case cases[] = {
      {"nothing happens", false},
      {"closed and the stores taken away", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VirtualTime time;
    FakeHttpTransport http{&time};
    QuietSystemInfo systemInfo;
    // The service's worker and the store's apart: the stored text is decoded while its file
    // still waits to be written.
    testing_support::HeldWorker worker;
    testing_support::HeldWorker fileWorker;
    auto prefs = std::make_unique<platform::JsonFilePreferencesStore>(
        dir.path() + QStringLiteral("/settings.json"), LogSink());
    prefs->setDocumentWorker(&fileWorker);
    auto secure = std::make_unique<MemorySecureStore>();
    auto store = std::make_unique<ControlPlaneStore>(*prefs, *secure, time);
    secure->preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("guest-1"));
    auto service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(QUrl(kA), {}), LogSink(), testMetadata(), *store,
        ControlPlaneService::Platform{http, time, *secure, *prefs, systemInfo, worker});
    const auto loaded = loadLargeSummaryUntilItsFile(*service, http, worker, time);
    ASSERT_EQ(fileWorker.held(), 1u);
    time.advance(ControlPlaneStore::kAccessSummaryLifetime * 2);
    auto shown =
        std::make_shared<testing_support::RunSyncState<std::optional<ControlPlaneCatalog>>>();
    testing_support::runSyncDriver(service->cachedCatalogToShow(), shown);
    ASSERT_EQ(worker.held(), 1u);
    ASSERT_TRUE(worker.runNext());
    // Expired: its removal waits behind the write.
    ASSERT_EQ(fileWorker.held(), 2u);
    if (c.closeAndDestroy) {
      service->close();
      store.reset();
      secure.reset();
      prefs.reset();
    }
    fileWorker.runAll();
    worker.runAll();
    ASSERT_TRUE(loaded->done);
    EXPECT_FALSE(loaded->error);
    ASSERT_TRUE(shown->done);
    EXPECT_FALSE(shown->error);
    EXPECT_FALSE(*shown->value);
    service.reset();
    prefs.reset();
    // The write and the removal began while the service was open: both reached the disk.
    EXPECT_EQ(storedDocumentsIn(dir.path()), QStringList());
  }
}

}  // namespace service_worker_cases
