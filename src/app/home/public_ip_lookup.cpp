// The public-IP lookup's tries and its echo requests.
#include "app/home/public_ip_lookup.h"

#include <QStringDecoder>

#include "app/home/public_ip_rules.h"
#include "platform/http_transport.h"

namespace home {

PublicIpLookup::PublicIpLookup(Reads reads, Reports reports, platform::HttpTransport& http,
                               platform::Timers& timers, QList<QUrl> echoUrls)
    : reads_(std::move(reads)),
      reports_(std::move(reports)),
      http_(http),
      echoUrls_(std::move(echoUrls)),
      sleeps_(timers) {}

PublicIpLookup::~PublicIpLookup() {
  // A lookup waiting between tries unwinds now, before anything of this object goes.
  lifetime_.reset();
  sleeps_.endAll();
}

bool PublicIpLookup::current(std::uint64_t generation) const {
  return reads_.mounted() && reads_.generation() == generation;
}

bool PublicIpLookup::connected() const { return reads_.state() == ConnectionStateType::connected; }

void PublicIpLookup::ensureLookupForCurrentState() {
  if (auto plan = publicIpLookupPlan(reads_.state())) {
    ensureLookup(std::move(plan->allowed), plan->delay);
  }
}

void PublicIpLookup::ensureLookup(States allowed, std::chrono::milliseconds delay) {
  if (reads_.publicIp() || reads_.lookupRunning()) return;
  platform::fireAndForget(refresh(std::move(allowed), reads_.generation(), delay));
}

QCoro::Task<> PublicIpLookup::refresh(States allowed, std::uint64_t generation,
                                      std::chrono::milliseconds delay) {
  const platform::OperationScope scope(lifetime_);
  reports_.lookupRunningChanged(true);
  const auto ended = co_await platform::tryAwait(scope(tries(allowed, generation, delay)));
  if (current(generation)) reports_.lookupRunningChanged(false);
  if (!ended) std::rethrow_exception(ended.error());
}

QCoro::Task<> PublicIpLookup::tries(States allowed, std::uint64_t generation,
                                    std::chrono::milliseconds delay) {
  // Stale once the controller clears (new generation) or this object goes.
  const platform::OperationScope scope(lifetime_, [this] { return reads_.generation(); });
  if (scope.generation() != generation) co_return;
  if (delay > std::chrono::milliseconds::zero()) co_await scope(sleeps_.sleep(delay));
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (!current(generation) || !allowed.contains(reads_.state())) co_return;
    const std::optional<QString> address = co_await scope(lookup());
    if (address && current(generation) && allowed.contains(reads_.state())) {
      const bool isConnected = connected();
      if (!isStaleConnectedPublicIp(*address, isConnected, reads_.baseline())) {
        reports_.addressFound(*address, !isConnected);
        co_return;
      }
    }
    if (attempt < kTries) co_await scope(sleeps_.sleep(kRetryWait));
  }
}

QCoro::Task<std::optional<QString>> PublicIpLookup::lookup() {
  const platform::OperationScope scope(lifetime_);
  if (connected()) {
    const std::optional<QString> backend = co_await scope(reads_.backendVisitorIp());
    if (backend && !isStaleConnectedPublicIp(*backend, connected(), reads_.baseline())) {
      co_return backend;
    }
  }
  // Each request below goes over a connection of its own, closed when it ends, so no pooled
  // connection from before the tunnel came up answers for it.
  for (const QUrl& url : echoUrls_) {
    const std::optional<QString> address = co_await scope(lookupFrom(url));
    if (address) co_return address;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PublicIpLookup::lookupFrom(QUrl url) {
  const platform::OperationScope scope(lifetime_);
  platform::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"accept", "text/plain"}};
  request.freshConnection = true;
  // Opening and the response head together, then the body: the three steps' limits in sum,
  // after which the transport aborts the request and drops its connection.
  request.timeout = 2 * kEchoStepLimit;
  request.exchangeLimit = 3 * kEchoStepLimit;
  request.maxBodyBytes = kEchoMaxBodyBytes;
  const auto response = co_await platform::tryAwait(scope(http_.send(std::move(request))));
  if (!response) co_return std::nullopt;
  const platform::HttpResponse& answer = response.value();
  if (answer.statusCode < 200 || answer.statusCode > 299) co_return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString body = utf8.decode(answer.body);
  if (utf8.hasError()) co_return std::nullopt;
  co_return findPublicIp(body);
}

}  // namespace home
