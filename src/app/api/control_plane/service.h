// The connection controller's one entry to the backend: which identity a request speaks for
// (the signed-in account's device, or a guest it bootstraps), the catalog with its stored copy
// for bad times, recovery from rejected credentials, the bootstrap-configuration refresh,
// issuing connection profiles, the visitor check and connection-session events.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/api/control_plane/issue_request.h"
#include "app/api/control_plane/types.h"
#include "app/api/marlune_api_config.h"
#include "app/api/marlune_api_identity.h"
#include "app/api/marlune_client_metadata.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"
#include "vpn_domain/models/vpn_profile.h"

class ControlPlaneStore;

namespace platform {
class Clock;
class HttpTransport;
class PreferencesStore;
class SecureStore;
class SystemInfo;
class Worker;
}  // namespace platform

class ControlPlaneService {
 public:
  // A stored base-URL list stays fresh this long unless the backend set another interval.
  static constexpr std::chrono::seconds kDefaultBootstrapRefreshInterval{3600};
  // Refreshes are kept this far apart, failed ones included, so a backend that keeps failing is
  // not asked on every catalog load.
  static constexpr std::chrono::seconds kBootstrapRefreshGap{60};

  // The platform seams the service works through. All must outlive the service and its calls
  // in flight; the secure and preferences stores also hold the account records.
  struct Platform {
    platform::HttpTransport& http;
    const platform::Clock& clock;
    platform::SecureStore& secureStore;
    platform::PreferencesStore& preferences;
    const platform::SystemInfo& systemInfo;
    // Decodes and maps the access summary off the main thread.
    platform::Worker& worker;
  };

  // Makes its own API client from the configuration, log sink and metadata, kept for the
  // service's whole life. Keeps its own copy of the `store` handle; the platform stores it works
  // on must stay until the service is closed (a closed service reads and writes none of them),
  // and the transport and clock of `platform` as long as its calls are in flight.
  ControlPlaneService(MarluneApiConfig config, LogSink log, MarluneClientMetadata metadata,
                      ControlPlaneStore& store, Platform platform);
  // Closes the service (see close).
  ~ControlPlaneService();
  ControlPlaneService(const ControlPlaneService&) = delete;
  ControlPlaneService& operator=(const ControlPlaneService&) = delete;

  // The catalog for the controller. Backend and transport failures end in the stored catalog
  // (marked stale) or the empty one; only a non-HTTP failure of the retry after a guest
  // re-bootstrap, and failures of the local stores, propagate. A load that a later one has
  // superseded still answers, but the summary it brings is not stored, a rejection it meets is
  // left to the later load to recover from, and its refused answer is not counted.
  QCoro::Task<ControlPlaneCatalog> bootstrapCatalogData(bool refresh,
                                                        bool allowAccountRecovery = true);
  // The stored summary as a stale catalog, or nothing.
  QCoro::Task<std::optional<ControlPlaneCatalog>> cachedCatalogData();
  // The same catalog for showing while a fresh one loads, from the index kept beside the stored
  // summary when that matches it (a large summary is not decoded then), else cachedCatalogData.
  // From the index its data object lacks the summary's location lists (see catalog_index.h).
  QCoro::Task<std::optional<ControlPlaneCatalog>> cachedCatalogToShow();

  // Issues a connection profile for a catalog profile; fallback candidates are collected for an
  // automatic selection only. Raises ControlPlaneException "Device credential is unavailable."
  // without any request when no identity can be had; backend errors are logged and re-raised.
  // An account session the backend answers with 401 is dropped and the issue made once more,
  // as the guest.
  QCoro::Task<IssuedProfile> issue(VpnProfile profile, IssueRequest request,
                                   std::optional<ControlPlaneProtocol> preferredProtocol);
  // Issues one of the backend's fallback candidates; collects no further candidates.
  QCoro::Task<IssuedProfile> issueFallback(VpnProfile sourceProfile,
                                           ConnectionFallbackCandidate candidate,
                                           IssueRequest request);

  // Asks each base URL in turn (pinned, over a fresh connection) until one answers in a way
  // `accept` takes (any answer without `accept`); else the last answer, or nothing when none
  // answered. Never promotes or changes the list. An identity whose account session was dropped
  // is replaced by the current one.
  QCoro::Task<std::optional<Json>> verifyVisitor(std::optional<MarluneApiIdentity> identity,
                                                 std::function<bool(const Json&)> accept = {});

  // ControlPlaneClient::event; errors propagate. An answer of 401 to an account identity drops
  // its session; an identity whose session was dropped sends nothing and raises
  // ControlPlaneException.
  QCoro::Task<> event(MarluneApiIdentity identity, QString profileId, QString eventType,
                      std::optional<QString> failureReason,
                      std::optional<std::int64_t> durationSeconds, Json metadata);

  // Refreshes the base-URL list unless it is still fresh or the last refresh finished less than
  // kBootstrapRefreshGap ago; joins a refresh in flight. Never fails.
  QCoro::Task<> refreshBootstrapConfigIfNeeded(QString reason);
  // The refresh in flight, or a new one; every caller meanwhile joins the same one. Never fails.
  QCoro::Task<> refreshBootstrapConfig(QString reason);

  // One request time-out per base URL: the longest a visitor check can take.
  std::chrono::milliseconds worstCaseRequestDuration() const;

  // How many times the service found the account session rejected and dropped it.
  std::uint64_t accountSessionsDropped() const;
  // Called whenever the service drops a rejected account session, so whoever shows the account
  // state can follow. `catalogGoesOn` is true when the road that met the rejection is a catalog
  // load, which goes on as the guest by itself.
  void setAccountSessionDroppedHandler(std::function<void(bool catalogGoesOn)> handler);
  // A road outside the service met the backend's rejection of the account session `token`:
  // the stored session is dropped as the service drops one (false when another session, or
  // none, is stored by now). Never again is a request made with that token.
  QCoro::Task<bool> dropRejectedAccountSession(QString token);
  // True when `identity` speaks for an account session this service has dropped.
  bool accountSessionEnded(const MarluneApiIdentity& identity) const;
  // How many catalog loads were answered with something that held no catalog (not JSON, no
  // summary) and so ended on the stored or the empty catalog.
  std::uint64_t catalogAnswersRefused() const;

  // Closes the API client: later requests are refused, and answers that still arrive for calls
  // in flight are neither written to the stores nor followed by reads of them.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
