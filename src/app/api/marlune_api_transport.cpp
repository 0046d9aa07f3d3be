// One attempt of an API request, and decoding its body.
#include "app/api/marlune_api_transport.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <algorithm>
#include <limits>

#include "common/json.h"
#include "common/log_redaction.h"
#include "platform/http_transport.h"

namespace {

// The media type and the charset parameter of a content-type value; a missing header counts as
// application/octet-stream.
struct ContentType {
  QByteArray mediaType;
  std::optional<QByteArray> charset;
};

ContentType parseContentType(const std::optional<QByteArray>& header) {
  if (!header) return {"application/octet-stream", std::nullopt};
  const QList<QByteArray> parts = header->split(';');
  ContentType out{parts.value(0).trimmed().toLower(), std::nullopt};
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray param = parts[i].trimmed();
    const qsizetype eq = param.indexOf('=');
    if (eq < 0 || param.left(eq).trimmed().toLower() != "charset") continue;
    QByteArray value = param.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
      value = value.mid(1, value.size() - 2);
    }
    out.charset = value.trimmed();
    break;
  }
  return out;
}

// The charsets a body is decoded by; the operating system's locale encoding is not one of them.
std::optional<QStringConverter::Encoding> knownEncoding(const QByteArray& name) {
  const auto encoding = QStringConverter::encodingForName(name.constData());
  if (!encoding || *encoding == QStringConverter::System) return std::nullopt;
  return encoding;
}

// The body as text by its charset: application/json without one is UTF-8, no charset or an
// unknown one is ISO-8859-1. Bytes that are not valid in the charset are an error.
QString decodeBody(const platform::HttpResponse& response) {
  const ContentType type = parseContentType(response.header("content-type"));
  QStringConverter::Encoding encoding = QStringConverter::Latin1;
  if (type.charset) {
    encoding = knownEncoding(*type.charset).value_or(QStringConverter::Latin1);
  } else if (type.mediaType == "application/json") {
    encoding = QStringConverter::Utf8;
  }
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(response.body);
  if (decoder.hasError()) {
    throw platform::HttpTransportError(
        QStringLiteral("The response body is not valid %1 text")
            .arg(QString::fromLatin1(QStringConverter::nameForEncoding(encoding))));
  }
  return text;
}

platform::HttpHeaders wireHeaders(const MarluneHeaderMap& headers) {
  platform::HttpHeaders out;
  for (const auto& [name, value] : headers) out.append({name.toUtf8(), value.toUtf8()});
  return out;
}

// What of the request must not reappear in a log line: secret header values (with and without
// their "Bearer " scheme), secret values of the body and query, and the URL's password.
QStringList sentSecrets(const MarluneHeaderMap& headers, const std::optional<Json>& body,
                        const MarluneQueryParameters& query, const QUrl& url) {
  QStringList out;
  for (const auto& [name, value] : headers) {
    if (!common::isSecretName(name)) continue;
    out.append(value);
    const qsizetype space = value.indexOf(u' ');
    if (space > 0) out.append(value.mid(space + 1).trimmed());
  }
  if (body) out.append(common::secretValues(*body));
  for (const auto& [name, value] : query) {
    if (value && common::isSecretName(name)) out.append(*value);
  }
  if (!url.password().isEmpty()) out.append(url.password());
  return out;
}

}  // namespace

MarluneApiTransport::MarluneApiTransport(MarluneApiConfig config, MarluneClientMetadata metadata,
                                         platform::HttpTransport& http, qint64 maxAnswerBytes)
    : config_(std::move(config)),
      metadata_(std::move(metadata)),
      http_(http),
      maxAnswerBytes_(maxAnswerBytes),
      closed_(std::make_shared<bool>(false)) {}

std::chrono::milliseconds MarluneApiTransport::attemptLimit(std::chrono::milliseconds timeout,
                                                            qint64 maxAnswerBytes) {
  const std::int64_t allowance =
      std::max<qint64>(maxAnswerBytes, 0) / kSlowestBodyBytesPerSecond * 1000 +
      std::max<qint64>(maxAnswerBytes, 0) % kSlowestBodyBytesPerSecond * 1000 /
          kSlowestBodyBytesPerSecond;
  // A backend-given time-out is not trusted to keep the sum in range.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (timeout.count() > kMax - allowance) return std::chrono::milliseconds(kMax);
  return timeout + std::chrono::milliseconds(allowance);
}

QCoro::Task<MarluneApiResponse> MarluneApiTransport::send(QString method, QString path,
                                                          QUrl baseUri, bool freshConnection,
                                                          MarluneHeaderMap headers,
                                                          std::optional<Json> jsonBody,
                                                          MarluneQueryParameters queryParameters,
                                                          std::chrono::milliseconds timeout) {
  // Members are read only before the exchange is awaited.
  if (*closed_) throw StateError(QStringLiteral("The API client is closed."));
  platform::HttpTransport& http = http_;
  platform::HttpRequest request;
  request.method = method.toUpper().toLatin1();
  request.url = MarluneApiConfig::resolveWithBase(baseUri, path, queryParameters);
  MarluneHeaderMap callerHeaders = std::move(headers);
  if (jsonBody) {
    callerHeaders.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request.body = QByteArray::fromStdString(jsonBody->dump());
  }
  const MarluneHeaderMap built = MarluneApiHeaders::build(callerHeaders, metadata_);
  request.headers = wireHeaders(built);
  QStringList secrets = sentSecrets(built, jsonBody, queryParameters, request.url);
  request.freshConnection = freshConnection;
  request.timeout = timeout;
  // A body that falls silent for as long would otherwise keep the attempt, and every caller
  // joined to it, waiting for ever; one that keeps trickling is ended by the whole limit, and
  // an endless one by the cap.
  request.bodyStall = timeout;
  request.exchangeLimit = attemptLimit(timeout, maxAnswerBytes_);
  request.maxBodyBytes = maxAnswerBytes_;
  const QUrl url = request.url;
  const platform::HttpResponse response = co_await http.send(std::move(request));
  co_return MarluneApiResponse(response.statusCode, decodeBody(response), url, std::move(secrets));
}

void MarluneApiTransport::close() { *closed_ = true; }
