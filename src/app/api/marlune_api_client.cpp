// Requests over the base-URL list: failover, promotion and their log lines.
#include "app/api/marlune_api_client.h"

#include <algorithm>
#include <limits>

#include "app/api/marlune_api_request_options.h"
#include "app/api/marlune_api_retry.h"
#include "app/api/marlune_api_transport.h"
#include "common/log_redaction.h"
#include "platform/async.h"
#include "platform/http_transport.h"

namespace {

// The per-attempt time-out every client starts with; only applyBootstrapConfig changes it
// afterwards.
constexpr std::chrono::milliseconds kInitialRequestTimeout{15000};

using common::kDebug;
using common::kInfo;
using common::kWarn;

// Used by redactedBase to leave out a port equal to the scheme's default; the comparison ignores
// case.
int defaultPort(const QString& scheme) {
  if (scheme.compare(u"https", Qt::CaseInsensitive) == 0) return 443;
  if (scheme.compare(u"http", Qt::CaseInsensitive) == 0) return 80;
  return -1;
}

// Membership by text form, the same comparison marluneDedupeUris uses.
bool containsUri(const QList<QUrl>& uris, const QUrl& uri) {
  const QString text = MarluneApiConfig::uriText(uri);
  return std::any_of(uris.begin(), uris.end(),
                     [&](const QUrl& u) { return MarluneApiConfig::uriText(u) == text; });
}

// The kind only chooses the wording of the failover log line.
enum class Failure { timeout, other };

}  // namespace

// run receives its own shared_ptr copy, so the state stays alive across every co_await even if the
// client object is destroyed meanwhile.
struct MarluneApiClient::State {
  State(MarluneApiConfig c, LogSink l, MarluneClientMetadata m, platform::HttpTransport& http,
        qint64 maxAnswerBytes)
      : config(c),
        metadata(m),
        log(std::move(l)),
        transport(c, m, http, maxAnswerBytes),
        baseUris(c.baseUris()) {}

  MarluneApiConfig config;
  MarluneClientMetadata metadata;
  LogSink log;
  MarluneApiTransport transport;
  QList<QUrl> baseUris;
  std::chrono::milliseconds requestTimeout = kInitialRequestTimeout;
  // Unset until the first unpinned success or replaceBaseUris sets it.
  std::optional<QUrl> activeBaseUri;

  // baseUris is never empty: the configuration's list holds at least its baseUri, and
  // replaceBaseUris ignores an empty list.
  QUrl active() const { return activeBaseUri.value_or(baseUris.first()); }

  // If base is already first, only the active URL is set and nothing is logged; otherwise base is
  // prepended and de-duplication drops its later copy. For example, [A,B,C] with B promoted
  // becomes [B,A,B,C] and then [B,A,C].
  void promote(const QUrl& base, const QString& method, const QString& path) {
    activeBaseUri = base;
    if (MarluneApiConfig::uriText(baseUris.first()) == MarluneApiConfig::uriText(base)) return;
    QList<QUrl> next{base};
    next.append(baseUris);
    baseUris = marluneDedupeUris(next);
    common::log(log, kInfo,
                QStringLiteral("API active endpoint promoted to %1 after %2 %3.")
                    .arg(redactedBase(base), method, path));
  }

  static QCoro::Task<MarluneApiResponse> run(std::shared_ptr<State> self, QString method,
                                             QString path, MarluneHeaderMap headers,
                                             RequestOptions options);
};

QCoro::Task<MarluneApiResponse> MarluneApiClient::State::run(std::shared_ptr<State> self,
                                                             QString method, QString path,
                                                             MarluneHeaderMap headers,
                                                             RequestOptions options) {
  // The upper-cased method is used for sending and logging; canRetry receives the method as given.
  const QString upper = method.toUpper();
  const bool retryable = MarluneApiRetry::canRetry(method, headers);
  // This request's own copy: promotions and adoptions made meanwhile affect later requests only.
  QList<QUrl> candidates;
  // A pinned request has a single candidate, so it never fails over, and it is never promoted.
  if (options.pinnedBaseUri) {
    candidates = {*options.pinnedBaseUri};
  } else if (self->config.failoverEnabled()) {
    candidates = self->baseUris;
  } else {
    candidates = {self->active()};
  }
  // An absolute path (a node's own URL) is logged without its query and user information.
  const QString loggedPath = common::urlForLog(path);
  const QString what = QStringLiteral("API ") + upper + u' ' + loggedPath;

  for (qsizetype i = 0; i < candidates.size(); ++i) {
    const QUrl& base = candidates[i];
    const QString shortBase = redactedBase(base);
    const bool last = i == candidates.size() - 1;
    // Checked before each candidate, so close() also stops failover to the remaining base URLs.
    if (self->transport.isClosed()) throw StateError(QStringLiteral("The API client is closed."));
    if (options.freshConnection) {
      common::log(self->log, kDebug, what + QStringLiteral(" using a fresh network connection."));
    }
    if (candidates.size() >= 2) {
      common::log(self->log, kDebug, what + QStringLiteral(" using ") + shortBase + u'.');
    }

    std::optional<MarluneApiResponse> response;
    std::exception_ptr error;
    // A pooled connection may have gone stale, and the server closes it on the request without
    // an answer: one that may not be repeated goes on a connection of its own, and one that may
    // is sent once more on a connection of its own when that happens.
    bool fresh = options.freshConnection || !retryable;
    for (;;) {
      try {
        response.emplace(co_await self->transport.send(upper, path, base, fresh, headers,
                                                       options.jsonBody, options.queryParameters,
                                                       self->requestTimeout));
        error = nullptr;
      } catch (const platform::HttpTransportError& e) {
        error = std::current_exception();
        // Only a pooled connection lost before any answer is sent again, and only once: fresh
        // becomes true, so a second failure leaves the loop. Nothing is re-sent after close().
        if (!fresh && e.closedUnanswered() && !self->transport.isClosed()) {
          common::log(self->log, kDebug,
                      what + QStringLiteral(" lost its connection to ") + shortBase +
                          QStringLiteral(" before an answer; sending it again on a new one."));
          fresh = true;
          continue;
        }
      } catch (...) {
        error = std::current_exception();
      }
      break;
    }

    if (error) {
      Failure kind = Failure::other;
      // A request that reached no server may go on to the next base URL whatever its method.
      bool neverSent = false;
      // The stored error is rethrown only to classify it; the original exception object is what
      // propagates later.
      try {
        std::rethrow_exception(error);
      } catch (const platform::UnsentTimeoutError&) {
        kind = Failure::timeout;
        neverSent = true;
      } catch (const TimeoutError&) {
        kind = Failure::timeout;
      } catch (const platform::HttpTransportError& e) {
        neverSent = e.neverSent();
      } catch (...) {
      }
      // A request that may not be repeated and may have reached a server stops here. On the last
      // candidate every error propagates unchanged.
      if ((!retryable && !neverSent) || last) std::rethrow_exception(error);
      if (kind == Failure::timeout) {
        common::log(self->log, kWarn,
                    what + QStringLiteral(" timed out on ") + shortBase +
                        QStringLiteral("; trying next endpoint."));
      } else {
        // URLs inside the error text are redacted before logging.
        common::log(self->log, kWarn,
                    what + QStringLiteral(" failed on ") + shortBase + QStringLiteral(": ") +
                        common::withUrlsRedacted(platform::errorText(error)) +
                        QStringLiteral("; trying next endpoint."));
      }
      continue;
    }

    const int status = response->statusCode();
    // Only 5xx moves on, and only for a retryable request that is not on the last candidate; a 5xx
    // on the last candidate falls through and raises, and a 4xx never moves on.
    if (status >= 500 && retryable && !last) {
      common::log(self->log, kWarn,
                  what + QStringLiteral(" returned ") + QString::number(status) +
                      QStringLiteral(" from ") + shortBase +
                      QStringLiteral("; trying next endpoint."));
      continue;
    }
    if (status >= 400) throw MarluneApiException(std::move(*response));
    // Only an unpinned success reorders the list; failures leave it as it was.
    if (!options.pinnedBaseUri) self->promote(base, upper, loggedPath);
    co_return std::move(*response);
  }
  // Not reached: the last candidate always returns or raises, and there is at least one.
  throw StateError(QStringLiteral("No API base URL to try."));
}

MarluneApiClient::MarluneApiClient(MarluneApiConfig config, LogSink log,
                                   MarluneClientMetadata metadata, platform::HttpTransport& http,
                                   qint64 maxAnswerBytes)
    : state_(std::make_shared<State>(std::move(config), std::move(log), std::move(metadata), http,
                                     maxAnswerBytes)) {}

MarluneApiClient::~MarluneApiClient() = default;

const MarluneApiConfig& MarluneApiClient::config() const { return state_->config; }

const MarluneClientMetadata& MarluneApiClient::metadata() const { return state_->metadata; }

// A GET carrying query parameters, without a body and without pinning.
QCoro::Task<MarluneApiResponse> MarluneApiClient::get(QString path, MarluneHeaderMap headers,
                                                      MarluneQueryParameters queryParameters) {
  RequestOptions options;
  options.queryParameters = std::move(queryParameters);
  return State::run(state_, QStringLiteral("GET"), std::move(path), std::move(headers),
                    std::move(options));
}

QCoro::Task<MarluneApiResponse> MarluneApiClient::postJson(QString path) {
  return postJson(std::move(path), std::nullopt);
}

QCoro::Task<MarluneApiResponse> MarluneApiClient::postJson(QString path, std::optional<Json> body,
                                                           MarluneHeaderMap headers) {
  RequestOptions options;
  options.jsonBody = std::move(body);
  return State::run(state_, QStringLiteral("POST"), std::move(path), std::move(headers),
                    std::move(options));
}

QCoro::Task<MarluneApiResponse> MarluneApiClient::request(QString method, QString path,
                                                          MarluneHeaderMap headers) {
  return request(std::move(method), std::move(path), std::move(headers), RequestOptions());
}

QCoro::Task<MarluneApiResponse> MarluneApiClient::request(QString method, QString path,
                                                          MarluneHeaderMap headers,
                                                          RequestOptions options) {
  return State::run(state_, std::move(method), std::move(path), std::move(headers),
                    std::move(options));
}

// Pinned, so this request is never promoted and ignores failover and the active URL.
QCoro::Task<MarluneApiResponse> MarluneApiClient::getFresh(QUrl pinnedBaseUri,
                                                           MarluneHeaderMap headers) {
  RequestOptions options;
  options.freshConnection = true;
  options.pinnedBaseUri = std::move(pinnedBaseUri);
  return State::run(state_, QStringLiteral("GET"), QStringLiteral("/network/visitor"),
                    std::move(headers), std::move(options));
}

// Returns a copy, so later promotions do not change a list already handed out.
QList<QUrl> MarluneApiClient::baseUris() const { return state_->baseUris; }

QUrl MarluneApiClient::activeBaseUri() const { return state_->active(); }

std::chrono::milliseconds MarluneApiClient::requestTimeout() const {
  return state_->requestTimeout;
}

std::chrono::milliseconds MarluneApiClient::worstCaseRequestDuration() const {
  // Saturates: a backend-given time-out is not trusted to keep the product in range.
  const auto count = static_cast<std::int64_t>(state_->baseUris.size());
  // The body allowance of a large answer is the transport's own limit, not part of this figure.
  const std::int64_t attempt = state_->requestTimeout.count();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // For example, a 15000 ms time-out and 3 base URLs give 45000 ms; a time-out so large that the
  // product would overflow gives the int64 maximum instead.
  if (count > 0 && attempt > max / count) return std::chrono::milliseconds(max);
  return std::chrono::milliseconds(attempt * count);
}

QList<QUrl> MarluneApiClient::applyBootstrapConfig(const MarluneApiBootstrapConfig& bootstrap) {
  // The time-out is adopted even without failover; only the list depends on it.
  if (bootstrap.requestTimeout()) state_->requestTimeout = *bootstrap.requestTimeout();
  if (state_->config.failoverEnabled() && !bootstrap.baseUris().isEmpty()) {
    // For example, active B, document [C,A] and configuration [A,B] give [B,C,A,A,B], which
    // replaceBaseUris reduces to [B,C,A]; the configuration's URLs stay as fallbacks.
    QList<QUrl> next{state_->active()};
    next.append(bootstrap.baseUris());
    next.append(state_->config.baseUris());
    replaceBaseUris(next);
  }
  return state_->baseUris;
}

QList<QUrl> MarluneApiClient::replaceBaseUris(const QList<QUrl>& uris) {
  // Without failover only the first entry is kept, so the list stays a single URL.
  const QList<QUrl> deduped =
      marluneDedupeUris(state_->config.failoverEnabled() ? uris : uris.mid(0, 1));
  // An empty result leaves the list untouched, which keeps active() valid.
  if (!deduped.isEmpty()) {
    state_->baseUris = deduped;
    // The active URL survives if it is still listed; otherwise the new first URL takes its place.
    if (!state_->activeBaseUri || !containsUri(deduped, *state_->activeBaseUri)) {
      state_->activeBaseUri = deduped.first();
    }
  }
  return state_->baseUris;
}

void MarluneApiClient::close() { state_->transport.close(); }

QString MarluneApiClient::redactedBase(const QUrl& uri) {
  // IPv6 hosts contain ':' and are bracketed as in URL syntax.
  const QString host = uri.host(QUrl::FullyEncoded);
  QString out =
      uri.scheme() + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
  if (uri.port() != -1 && uri.port() != defaultPort(uri.scheme())) {
    out += u':' + QString::number(uri.port());
  }
  return out + uri.path(QUrl::FullyEncoded);
}
