// What the control plane remembers between runs: the adopted API base-URL list, the installation
// id, the last access summary and the guest credential. Every read goes to the platform stores.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/api/control_plane/types.h"
#include "app/api/stamped_document.h"
#include "common/json_fwd.h"

namespace platform {
class Clock;
class PreferencesStore;
class SecureStore;
class Worker;
}  // namespace platform

// Ordinary values live in the preferences store, the guest credential in the secure store. The
// stores and the clock must outlive the store object and its calls in flight.
class ControlPlaneStore {
 public:
  // A stored summary older than this is not shown any more.
  static constexpr std::chrono::seconds kAccessSummaryLifetime{86400};

  ControlPlaneStore(platform::PreferencesStore& preferences, platform::SecureStore& secure,
                    const platform::Clock& clock);

  // The stored base URLs that still pass the base-URL rule, repeats dropped; possibly empty.
  QCoro::Task<QList<QUrl>> apiBaseUris() const;
  // Stores the acceptable URLs with the current time; a refresh interval of at least one whole
  // second replaces the stored one. When no URL is acceptable, the list, its time stamp and the
  // interval are all removed.
  QCoro::Task<> saveApiBaseUris(QList<QUrl> uris,
                                std::optional<std::chrono::milliseconds> refreshInterval);
  QCoro::Task<std::optional<QDateTime>> apiBaseUrisUpdatedAt() const;
  QCoro::Task<std::optional<std::chrono::seconds>> apiBootstrapRefreshInterval() const;

  // Made once ("mrl-<epoch ms>-<32 hex digits>") and kept until the local reset.
  QCoro::Task<QString> installationId();

  // The stored guest token with its expiry; nothing when no token or an empty one is stored.
  // Whether it is still usable is the caller's test.
  QCoro::Task<std::optional<StoredCredential>> guestCredential() const;
  QCoro::Task<> saveGuestCredential(StoredCredential credential);
  QCoro::Task<> saveGuestBootstrap(GuestBootstrap bootstrap);
  QCoro::Task<> clearGuestCredential();
  QCoro::Task<> clearGuestBootstrap();

  // Stores the data object of an access-summary answer; an empty one clears the stored summary.
  // Beside it goes the index of its catalog (see catalog_index.h): `mapped` when the caller has
  // mapped the answer already, else mapped here. An index that cannot be written is left to
  // mismatch: it names the summary it was made for.
  QCoro::Task<> saveAccessSummary(Json answer,
                                  std::shared_ptr<const ControlPlaneCatalog> mapped = nullptr);
  // The same save in two steps, so that the costly one can run off the main thread: a summary
  // made ready for storing (the stored texts), and storing it.
  struct EncodedSummary {
    // The summary document's text; nothing when the data object is empty (storing that clears
    // the stored summary).
    std::optional<QByteArray> document;
    // The sealed index's text; nothing when the summary has no index (one stored is removed).
    std::optional<QByteArray> index;
  };
  // A pure function of its arguments: the answer, its catalog (mapped here when none is given)
  // and the time the summary is stored with. FormatError when it is too deeply nested to keep.
  static EncodedSummary encodeAccessSummary(Json answer,
                                            std::shared_ptr<const ControlPlaneCatalog> mapped,
                                            const QDateTime& storedAt);
  // `stopped`, asked once the summary's file is written (a large one waits on the preferences
  // store's worker), ends the save there when true, before its index and the older keys: the
  // caller has closed meanwhile, and whoever closed it may have wiped the stores or taken them
  // away.
  QCoro::Task<> saveEncodedAccessSummary(EncodedSummary summary,
                                         std::function<bool()> stopped = {});
  // The summary and its time stamp are one document beside the settings (older builds' keys are
  // moved into it on first use). The stored summary object while it is fresh; an expired or
  // undecodable one is removed. With a `decoder` the stored text is decoded on it (here and
  // below), off the main thread. `stopped` as for saveEncodedAccessSummary: the removal may wait
  // behind a write of the summary.
  QCoro::Task<std::optional<Json>> accessSummary(platform::Worker* decoder = nullptr,
                                                 std::function<bool()> stopped = {});
  // The stored summary's catalog as its index holds it (stale), without decoding the summary:
  // nothing when there is no index, or it is damaged, of another version or made for another
  // summary, and when the summary is not fresh. The caller then reads accessSummary.
  QCoro::Task<std::optional<ControlPlaneCatalog>> indexedCatalog(
      platform::Worker* decoder = nullptr);
  QCoro::Task<std::optional<QDateTime>> accessSummaryUpdatedAt();
  // `stopped` as for saveEncodedAccessSummary: the summary's removal may wait behind its write.
  QCoro::Task<> clearAccessSummary(std::function<bool()> stopped = {});

 private:
  std::optional<QDateTime> storedTime(const QString& key) const;
  StampedDocument summaryDocument() const;
  QCoro::Task<> removeCatalogIndex();
  bool accessSummaryExpired(const std::optional<QDateTime>& updatedAt) const;

  platform::PreferencesStore& preferences_;
  platform::SecureStore& secure_;
  const platform::Clock& clock_;
};
