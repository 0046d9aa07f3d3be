// The one HTTP JSON client of every backend call: an ordered list of equivalent base URLs tried
// in turn under the retry rule, with the base URL that answered promoted to the front.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "app/api/marlune_api_bootstrap_config.h"
#include "app/api/marlune_api_config.h"
#include "app/api/marlune_api_headers.h"
#include "app/api/marlune_api_response.h"
#include "app/api/marlune_client_metadata.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"

namespace platform {
class HttpTransport;
}

// The optional parts of one request (app/api/marlune_api_request_options.h).
struct MarluneApiRequestOptions;

class MarluneApiClient {
 public:
  using RequestOptions = MarluneApiRequestOptions;

  // `http` must outlive the client and its requests in flight. The client starts with the
  // configuration's list and a request time-out of 15 s; an answer longer than
  // `maxAnswerBytes` fails its attempt like any other failure.
  MarluneApiClient(MarluneApiConfig config, LogSink log, MarluneClientMetadata metadata,
                   platform::HttpTransport& http,
                   qint64 maxAnswerBytes = MarluneApiBuildSettings::compiled().maxAnswerBytes);
  ~MarluneApiClient();
  MarluneApiClient(const MarluneApiClient&) = delete;
  MarluneApiClient& operator=(const MarluneApiClient&) = delete;

  const MarluneApiConfig& config() const;
  const MarluneClientMetadata& metadata() const;

  QCoro::Task<MarluneApiResponse> get(QString path, MarluneHeaderMap headers = {},
                                      MarluneQueryParameters queryParameters = {});
  // Without a body nothing is sent after the headers.
  QCoro::Task<MarluneApiResponse> postJson(QString path);
  QCoro::Task<MarluneApiResponse> postJson(QString path, std::optional<Json> body,
                                           MarluneHeaderMap headers = {});
  // Tries the candidates in order. GET and requests with an "X-Idempotency-Key" move on after a
  // time-out, a transport error or a 5xx; the last candidate's outcome decides. Status 400 and
  // above raises MarluneApiException; time-outs and transport errors propagate unchanged.
  QCoro::Task<MarluneApiResponse> request(QString method, QString path, MarluneHeaderMap headers);
  QCoro::Task<MarluneApiResponse> request(QString method, QString path, MarluneHeaderMap headers,
                                          RequestOptions options);
  // GET "/network/visitor" on `pinnedBaseUri` alone over a fresh connection.
  QCoro::Task<MarluneApiResponse> getFresh(QUrl pinnedBaseUri, MarluneHeaderMap headers);

  QList<QUrl> baseUris() const;
  // The base URL of the last successful unpinned request, else the first of the list.
  QUrl activeBaseUri() const;
  std::chrono::milliseconds requestTimeout() const;
  // The request time-out multiplied by the number of base URLs (saturating).
  std::chrono::milliseconds worstCaseRequestDuration() const;

  // Adopts the document's request time-out, and (with failover on) puts the active base URL,
  // then the document's URLs, then the configuration's list in front. Returns the list after.
  QList<QUrl> applyBootstrapConfig(const MarluneApiBootstrapConfig& bootstrap);
  // The list de-duplicated (only its first URL without failover); an empty list changes
  // nothing. Returns the list after.
  QList<QUrl> replaceBaseUris(const QList<QUrl>& uris);

  // Later requests are refused; requests in flight are not waited for.
  void close();

  // A base URL as it appears in log lines: scheme, host, a non-default port and the path only.
  static QString redactedBase(const QUrl& uri);

 private:
  struct State;
  std::shared_ptr<State> state_;
};
