// The help-center download: one GET with only "Accept" and "User-Agent", bounded as a whole.
#include "app/api/help_center/help_center_client.h"

#include "app/api/marlune_api_config.h"
#include "app/api/marlune_user_agent.h"
#include "platform/async.h"
#include "platform/http_transport.h"
#include "platform/worker.h"

const MarluneAnswerRule HelpCenterClient::kContentAnswer{
    "Help center response was not an object.", MarluneAnswerRule::Body::record};

struct HelpCenterClient::State {
  State(MarluneClientMetadata m, platform::HttpTransport& h, platform::Timers& t,
        platform::Worker& w, HelpCenterStore s, QUrl u)
      : metadata(std::move(m)),
        http(h),
        timers(t),
        worker(w),
        store(std::move(s)),
        contentUri(std::move(u)) {}

  MarluneClientMetadata metadata;
  platform::HttpTransport& http;
  platform::Timers& timers;
  platform::Worker& worker;
  HelpCenterStore store;
  QUrl contentUri;
  bool closed = false;
};

HelpCenterClient::HelpCenterClient(MarluneClientMetadata metadata, platform::HttpTransport& http,
                                   platform::Timers& timers, platform::Worker& worker,
                                   HelpCenterStore store, QUrl contentUri)
    : state_(std::make_shared<State>(std::move(metadata), http, timers, worker, std::move(store),
                                     std::move(contentUri))) {}

QUrl HelpCenterClient::defaultContentUri() {
  return contentUriFor(QUrl(MarluneApiBuildSettings::compiled().primaryBaseUrl));
}

QUrl HelpCenterClient::contentUriFor(const QUrl& primaryBaseUrl) {
  QUrl url;
  url.setScheme(primaryBaseUrl.scheme());
  url.setHost(primaryBaseUrl.host());
  url.setPort(primaryBaseUrl.port());
  url.setPath(QStringLiteral("/help-center/mobile-help-center.en.json"));
  return url;
}

const QUrl& HelpCenterClient::contentUri() const { return state_->contentUri; }

QCoro::Task<HelpCenterContent> HelpCenterClient::load() {
  auto state = state_;  // the frame keeps what it uses, even if the client goes first
  if (state->closed) throw StateError(QStringLiteral("Help center client is closed."));

  platform::HttpRequest request;
  request.method = "GET";
  request.url = state->contentUri;
  request.headers = {{"Accept", "application/json"},
                     {"User-Agent", MarluneUserAgent::build(state->metadata).toUtf8()}};
  request.timeout = kRequestLimit;
  // The body too; the transport aborts the request when the limit passes, so a load that gave
  // up keeps no connection open.
  request.exchangeLimit = kRequestLimit;
  request.maxBodyBytes = MarluneApiBuildSettings::compiled().maxAnswerBytes;
  const platform::HttpResponse response = co_await state->http.send(std::move(request));

  if (response.statusCode < 200 || response.statusCode > 299) {
    throw HelpCenterException(
        QStringLiteral("Help center request failed (%1).").arg(response.statusCode));
  }
  // Started in a statement of its own: no co_await expression holds the lambda.
  QCoro::Task<std::pair<Json, HelpCenterContent>> reading =
      state->worker.run([body = response.body] {
        Json decoded = common::parseJson(body);
        if (!decoded.is_object()) {
          throw HelpCenterException(QString::fromUtf8(kContentAnswer.refusal));
        }
        HelpCenterContent read = HelpCenterContent::fromJson(decoded);
        return std::pair(std::move(decoded), std::move(read));
      });
  std::pair<Json, HelpCenterContent> document = co_await std::move(reading);
  // Closed meanwhile (a local reset, say): the caller still gets the document, the wiped store
  // does not.
  if (state->closed) co_return std::move(document.second);
  co_await state->store.save(std::move(document.first));
  co_return std::move(document.second);
}

QCoro::Task<std::optional<HelpCenterContent>> HelpCenterClient::cached() {
  auto state = state_;
  std::optional<Json> stored = co_await state->store.content(&state->worker);
  if (!stored) co_return std::nullopt;
  QCoro::Task<std::optional<HelpCenterContent>> reading =
      state->worker.run([stored = std::move(*stored)]() -> std::optional<HelpCenterContent> {
        try {
          return HelpCenterContent::fromJson(stored);
        } catch (const std::exception&) {
          // Unreadable: dropped so it is not tried again (below).
          return std::nullopt;
        }
      });
  std::optional<HelpCenterContent> content = co_await std::move(reading);
  if (!content) co_await state->store.clear();
  co_return content;
}

void HelpCenterClient::close() { state_->closed = true; }
