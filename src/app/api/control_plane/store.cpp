// The control-plane store over the preferences and secure stores. Corrupt values read as absent
// (and an undecodable summary is removed); errors of the stores themselves propagate.
#include "app/api/control_plane/store.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "app/api/control_plane/catalog_index.h"
#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/control_plane/json.h"
#include "app/api/marlune_api_bootstrap_config.h"
#include "app/api/marlune_api_config.h"
#include "app/api/stamped_document.h"
#include "common/errors.h"
#include "common/time_text.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_random.h"
#include "platform/secure_store.h"
#include "platform/worker.h"

namespace {

const QString kBaseUrlsKey = QStringLiteral("marlunevpn.api.base_urls");
const QString kBaseUrlsUpdatedAtKey = QStringLiteral("marlunevpn.api.base_urls_updated_at");
const QString kRefreshIntervalKey = QStringLiteral("marlunevpn.api.refresh_interval_seconds");
const QString kInstallationIdKey = QStringLiteral("marlunevpn.installation_id");
const QString kAccessSummaryKey = QStringLiteral("marlunevpn.access_summary");
const QString kAccessSummaryUpdatedAtKey = QStringLiteral("marlunevpn.access_summary_updated_at");
// The summary and its time stamp are one document beside the settings (it runs to hundreds of
// KB); older builds kept them under the two keys above.
const QString kAccessSummaryDocument = QStringLiteral("marlunevpn.access_summary");
constexpr char kSummaryMember[] = "summary";
// What a warm start shows before the summary is decoded; see catalog_index.h.
const QString kCatalogIndexDocument = QStringLiteral("marlunevpn.access_summary_index");
// Enough for the summary document's opening member, its stamp.
constexpr qsizetype kSummaryHeadBytes = 256;
const QString kGuestTokenKey = QStringLiteral("marlunevpn.secure.guest_token");
const QString kGuestExpiresAtKey = QStringLiteral("marlunevpn.secure.guest_expires_at");

// 16 bytes of secure randomness make two installations' ids collide with negligible chance even
// when they were made in the same millisecond.
constexpr int kInstallationIdRandomBytes = 16;

// The base-URL rule on a trimmed text.
std::optional<QUrl> safeApiUri(const QString& text) {
  return MarluneApiConfig::validApiUri(text.trimmed());
}

// The accepted URLs of `texts`, repeated text forms dropped, first occurrence kept.
QList<QUrl> acceptedUris(const QStringList& texts) {
  QList<QUrl> out;
  QSet<QString> seen;
  for (const QString& text : texts) {
    const auto uri = safeApiUri(text);
    if (!uri) continue;
    const QString form = MarluneApiConfig::uriText(*uri);
    if (seen.contains(form)) continue;
    seen.insert(form);
    out.append(*uri);
  }
  return out;
}

QString newInstallationId(const platform::Clock& clock) {
  const QByteArray random = platform::secureRandomBytes(kInstallationIdRandomBytes);
  return QStringLiteral("mrl-") + QString::number(clock.now().toMSecsSinceEpoch()) + u'-' +
         QString::fromLatin1(random.toHex());
}

}  // namespace

ControlPlaneStore::ControlPlaneStore(platform::PreferencesStore& preferences,
                                     platform::SecureStore& secure, const platform::Clock& clock)
    : preferences_(preferences), secure_(secure), clock_(clock) {}

QCoro::Task<QList<QUrl>> ControlPlaneStore::apiBaseUris() const {
  co_return acceptedUris(preferences_.getStringList(kBaseUrlsKey).value_or(QStringList{}));
}

QCoro::Task<> ControlPlaneStore::saveApiBaseUris(
    QList<QUrl> uris, std::optional<std::chrono::milliseconds> refreshInterval) {
  QStringList texts;
  for (const QUrl& uri : uris) texts.append(MarluneApiConfig::uriText(uri));
  QStringList accepted;
  for (const QUrl& uri : acceptedUris(texts)) accepted.append(MarluneApiConfig::uriText(uri));

  // The keys are handed over together, so they reach the disk in one write.
  std::vector<QCoro::Task<>> writes;
  if (accepted.isEmpty()) {
    writes.push_back(preferences_.remove(kBaseUrlsKey));
    writes.push_back(preferences_.remove(kBaseUrlsUpdatedAtKey));
    writes.push_back(preferences_.remove(kRefreshIntervalKey));
  } else {
    writes.push_back(preferences_.setStringList(kBaseUrlsKey, accepted));
    writes.push_back(
        preferences_.setString(kBaseUrlsUpdatedAtKey, common::isoUtcText(clock_.now())));
    if (refreshInterval) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*refreshInterval);
      if (seconds.count() > 0) {
        writes.push_back(preferences_.setInt(kRefreshIntervalKey, seconds.count()));
      }
    }
  }
  co_await platform::awaitEach(std::move(writes));
}

QCoro::Task<std::optional<QDateTime>> ControlPlaneStore::apiBaseUrisUpdatedAt() const {
  co_return storedTime(kBaseUrlsUpdatedAtKey);
}

QCoro::Task<std::optional<std::chrono::seconds>> ControlPlaneStore::apiBootstrapRefreshInterval()
    const {
  const auto seconds = preferences_.getInt(kRefreshIntervalKey);
  if (!seconds || *seconds <= 0) co_return std::nullopt;
  // A damaged value is held to what the bootstrap document itself may give.
  co_return std::chrono::seconds(
      std::min<std::int64_t>(*seconds, MarluneApiBootstrapConfig::kMaxRefreshInterval.count()));
}

QCoro::Task<QString> ControlPlaneStore::installationId() {
  if (auto stored = preferences_.getString(kInstallationIdKey); stored && !stored->isEmpty()) {
    co_return *stored;
  }
  // The preferences store takes the value into memory at once, so a second call made while this
  // write is on its way already reads the same id.
  const QString id = newInstallationId(clock_);
  co_await preferences_.setString(kInstallationIdKey, id);
  co_return id;
}

QCoro::Task<std::optional<StoredCredential>> ControlPlaneStore::guestCredential() const {
  const std::optional<QString> token = co_await secure_.read(kGuestTokenKey);
  if (!token || token->isEmpty()) co_return std::nullopt;
  const std::optional<QString> expiry = co_await secure_.read(kGuestExpiresAtKey);
  std::optional<QDateTime> expiresAt;
  if (expiry) expiresAt = common::parseIsoTime(*expiry);
  co_return StoredCredential(*token, expiresAt);
}

QCoro::Task<> ControlPlaneStore::saveGuestCredential(StoredCredential credential) {
  co_await secure_.write(kGuestTokenKey, credential.token());
  if (credential.expiresAt()) {
    co_await secure_.write(kGuestExpiresAtKey, common::isoUtcText(*credential.expiresAt()));
  } else {
    co_await secure_.remove(kGuestExpiresAtKey);
  }
}

QCoro::Task<> ControlPlaneStore::saveGuestBootstrap(GuestBootstrap bootstrap) {
  co_await saveGuestCredential(bootstrap.credential());
}

QCoro::Task<> ControlPlaneStore::clearGuestCredential() {
  co_await secure_.remove(kGuestTokenKey);
  co_await secure_.remove(kGuestExpiresAtKey);
}

QCoro::Task<> ControlPlaneStore::clearGuestBootstrap() { co_await clearGuestCredential(); }

QCoro::Task<> ControlPlaneStore::saveAccessSummary(
    Json answer, std::shared_ptr<const ControlPlaneCatalog> mapped) {
  co_await saveEncodedAccessSummary(
      encodeAccessSummary(std::move(answer), std::move(mapped), clock_.now()));
}

ControlPlaneStore::EncodedSummary ControlPlaneStore::encodeAccessSummary(
    Json answer, std::shared_ptr<const ControlPlaneCatalog> mapped, const QDateTime& storedAt) {
  if (!mapped) {
    mapped = std::make_shared<const ControlPlaneCatalog>(control_plane::catalogFromSummary(answer));
  }
  // The data object is taken out of the answer, not copied: it holds every server.
  Json data = answer.is_object() ? control_plane::dataMap(std::move(answer)) : Json(Json::object());
  EncodedSummary out;
  if (data.empty()) return out;
  // Made while the data is at hand; written after the summary, so that it names what is stored.
  std::optional<Json> index = control_plane::catalogIndex(*mapped, data);
  out.document = StampedDocument::encoded(kSummaryMember, storedAt, std::move(data));
  if (index) {
    out.index = control_plane::sealedCatalogIndex(std::move(*index), common::isoUtcText(storedAt));
  }
  return out;
}

QCoro::Task<> ControlPlaneStore::saveEncodedAccessSummary(EncodedSummary summary,
                                                          std::function<bool()> stopped) {
  if (!summary.document) {
    co_await clearAccessSummary(stopped);
    co_return;
  }
  co_await summaryDocument().writeEncoded(std::move(*summary.document), stopped);
  if (stopped && stopped()) co_return;
  if (!summary.index) {
    co_await removeCatalogIndex();
    co_return;
  }
  // The index only saves time: a store that refuses it keeps it in memory or logs it, and a
  // mismatching one is never used.
  co_await platform::tryAwait(
      preferences_.setDocument(kCatalogIndexDocument, std::move(*summary.index)));
}

QCoro::Task<std::optional<Json>> ControlPlaneStore::accessSummary(platform::Worker* decoder,
                                                                  std::function<bool()> stopped) {
  StampedDocument stored = summaryDocument();
  std::optional<Json> document = co_await stored.read(decoder, stopped);
  if (!document) co_return std::nullopt;
  if (accessSummaryExpired(StampedDocument::updatedAt(*document))) {
    co_await clearAccessSummary(std::move(stopped));
    co_return std::nullopt;
  }
  // Taken, not copied through asMap: a real service's summary holds tens of thousands of servers.
  Json summary = stored.takeContent(*document);
  if (!summary.is_object() || summary.empty()) co_return std::nullopt;
  co_return summary;
}

QCoro::Task<std::optional<ControlPlaneCatalog>> ControlPlaneStore::indexedCatalog(
    platform::Worker* decoder) {
  std::optional<QByteArray> index = co_await preferences_.document(kCatalogIndexDocument);
  if (!index) co_return std::nullopt;
  // Of the summary only its stamp is read: reading and decoding the rest is what the index saves.
  const std::optional<QByteArray> head =
      co_await preferences_.documentHead(kAccessSummaryDocument, kSummaryHeadBytes);
  if (!head) co_return std::nullopt;
  std::optional<QString> stamp = StampedDocument::leadingStampText(*head);
  if (!stamp || accessSummaryExpired(common::parseIsoTime(*stamp))) co_return std::nullopt;
  if (!decoder) co_return control_plane::catalogFromIndex(*index, *stamp);
  QCoro::Task<std::optional<ControlPlaneCatalog>> reading =
      decoder->run([index = std::move(*index), stamp = std::move(*stamp)] {
        return control_plane::catalogFromIndex(index, stamp);
      });
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QDateTime>> ControlPlaneStore::accessSummaryUpdatedAt() {
  const std::optional<Json> document = co_await summaryDocument().read();
  if (!document) co_return std::nullopt;
  co_return StampedDocument::updatedAt(*document);
}

QCoro::Task<> ControlPlaneStore::clearAccessSummary(std::function<bool()> stopped) {
  co_await summaryDocument().clear(stopped);
  if (stopped && stopped()) co_return;
  co_await removeCatalogIndex();
}

QCoro::Task<> ControlPlaneStore::removeCatalogIndex() {
  // One left behind names a summary that is gone, so it is never used; its removal failing (the
  // store has logged it) must not fail what cleared the summary.
  co_await platform::tryAwait(preferences_.removeDocument(kCatalogIndexDocument));
}

StampedDocument ControlPlaneStore::summaryDocument() const {
  return StampedDocument(preferences_, kAccessSummaryDocument, kSummaryMember,
                         {kAccessSummaryKey, kAccessSummaryUpdatedAtKey});
}

std::optional<QDateTime> ControlPlaneStore::storedTime(const QString& key) const {
  const std::optional<QString> text = preferences_.getString(key);
  if (!text) return std::nullopt;
  return common::parseIsoTime(*text);
}

// Expired without a valid time stamp, with one in the future (a clock that went back, or a value
// written by hand), and when older than the lifetime; exactly the lifetime still counts as fresh.
bool ControlPlaneStore::accessSummaryExpired(const std::optional<QDateTime>& updatedAt) const {
  if (!updatedAt) return true;
  const qint64 ageMs = updatedAt->msecsTo(clock_.now());
  const qint64 lifetimeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(kAccessSummaryLifetime).count();
  return ageMs < 0 || ageMs > lifetimeMs;
}
