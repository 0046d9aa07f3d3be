// One attempt of an API request against one base URL: URL, headers and JSON body built, the
// exchange done through the platform's HTTP transport, the body decoded by its charset.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "app/api/marlune_api_config.h"
#include "app/api/marlune_api_headers.h"
#include "app/api/marlune_api_response.h"
#include "app/api/marlune_client_metadata.h"
#include "common/json_fwd.h"

namespace platform {
class HttpTransport;
}

class MarluneApiTransport {
 public:
  // The slowest body still taken as a working answer: a body of the whole cap may take this
  // long on top of the time-out (512 s for 32 MiB).
  static constexpr qint64 kSlowestBodyBytesPerSecond = 64 * 1024;

  // `http` must outlive the transport and every attempt in flight. Answers longer than
  // `maxAnswerBytes` fail.
  MarluneApiTransport(MarluneApiConfig config, MarluneClientMetadata metadata,
                      platform::HttpTransport& http, qint64 maxAnswerBytes);

  // How long one attempt may take as a whole: `timeout` plus the time a body of the whole cap
  // takes at the slowest rate. Saturates instead of overflowing.
  static std::chrono::milliseconds attemptLimit(std::chrono::milliseconds timeout,
                                                qint64 maxAnswerBytes);

  // Every status is returned. Raises TimeoutError when no response head came within `timeout`,
  // the body then fell silent for as long, or the whole exchange ran past attemptLimit();
  // AnswerTooLargeError for a body past the cap ("The server's answer is larger than N MiB.");
  // HttpTransportError for socket, DNS and TLS failures and for a body that is not valid text
  // in its charset, and StateError once the transport is closed.
  QCoro::Task<MarluneApiResponse> send(QString method, QString path, QUrl baseUri,
                                       bool freshConnection, MarluneHeaderMap headers,
                                       std::optional<Json> jsonBody,
                                       MarluneQueryParameters queryParameters,
                                       std::chrono::milliseconds timeout);

  // Later attempts are refused; attempts in flight run to their end.
  void close();
  bool isClosed() const { return *closed_; }

  const MarluneApiConfig& config() const { return config_; }
  const MarluneClientMetadata& metadata() const { return metadata_; }
  qint64 maxAnswerBytes() const { return maxAnswerBytes_; }

 private:
  MarluneApiConfig config_;
  MarluneClientMetadata metadata_;
  platform::HttpTransport& http_;
  qint64 maxAnswerBytes_;
  std::shared_ptr<bool> closed_;
};
