#include "platform/http_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "platform/async.h"
#include "platform/clock.h"

namespace platform {

std::optional<QByteArray> headerValue(const HttpHeaders& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

namespace {

// The plain phrase the connection controller recognises a network failure by.
QString failurePhrase(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("Failed host lookup");
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("Connection reset");
    case QNetworkReply::TimeoutError:
      return QStringLiteral("Connection timed out");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
      return QStringLiteral("Network is unreachable");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("HandshakeException");
    default:
      return {};
  }
}

HttpHeaders responseHeaders(const QNetworkReply* reply) {
  HttpHeaders out;
  for (const auto& pair : reply->rawHeaderPairs()) out.append({pair.first, pair.second});
  return out;
}

}  // namespace

struct QtHttpTransport::Impl {
  explicit Impl(Timers& t) : timers(t) {}
  Timers& timers;
  QNetworkAccessManager shared;
};

QtHttpTransport::QtHttpTransport(Timers& timers) : impl_(std::make_unique<Impl>(timers)) {}

QtHttpTransport::~QtHttpTransport() = default;

QCoro::Task<HttpResponse> QtHttpTransport::send(HttpRequest request) {
  QNetworkRequest qreq(request.url);
  qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) qreq.setRawHeader(name, value);

  QNetworkAccessManager* manager = &impl_->shared;
  std::unique_ptr<QNetworkAccessManager> own;
  if (request.freshConnection) {
    own = std::make_unique<QNetworkAccessManager>();
    manager = own.get();
  }
  QNetworkReply* reply = request.body ? manager->sendCustomRequest(qreq, request.method, *request.body)
                                      : manager->sendCustomRequest(qreq, request.method);
  QPointer<QNetworkReply> guard(reply);

  Completer<HttpResponse> done;
  auto headSeen = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [headSeen] { *headSeen = true; });
  const QUrl url = request.url;
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, url] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
      done.complete(HttpResponse{status.toInt(), responseHeaders(reply), reply->readAll(), url});
    } else {
      const QString phrase = failurePhrase(reply->error());
      const QString text =
          phrase.isEmpty() ? reply->errorString() : phrase + QStringLiteral(": ") + reply->errorString();
      done.fail(std::make_exception_ptr(HttpTransportError(text)));
    }
    reply->deleteLater();
  });

  const auto limit = request.timeout;
  TimerHandle timer = impl_->timers.singleShot(limit, [guard, headSeen, done, limit, url] {
    if (*headSeen || done.isDone()) return;
    done.fail(std::make_exception_ptr(TimeoutError(
        limit, QStringLiteral("response from %1").arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)))));
    if (guard) guard->abort();
  });

  std::exception_ptr error;
  std::optional<HttpResponse> response;
  try {
    response.emplace(co_await done);
  } catch (...) {
    error = std::current_exception();
  }
  timer.cancel();
  if (own) own.release()->deleteLater();
  if (error) std::rethrow_exception(error);
  co_return std::move(*response);
}

}  // namespace platform
