// Where the API client's base URLs come from when a client is made, the one rule that makes a
// text an acceptable base URL, and how a request path is joined to a base URL.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

#include "app/api/marlune_api_headers.h"

// The backend locations this program was built with (CMake cache settings). Nothing else in the
// code names a host.
struct MarluneApiBuildSettings {
  QString primaryBaseUrl;  // the product's own API host, "https://.../api/v1"
  QString secondBaseUrl;   // the second seed host, used when `baseUrls` is blank
  QString baseUrls;        // comma-separated further base URLs; blank in the shipped build
  QString websiteHost;     // host of the product's web site (legal pages)
  // The largest answer body read from the backend (API answers and the help-center document);
  // a longer one fails its request.
  qint64 maxAnswerBytes = kDefaultMaxAnswerBytes;

  static constexpr qint64 kDefaultMaxAnswerBytes = 32 * 1024 * 1024;

  // The values compiled into this build.
  static const MarluneApiBuildSettings& compiled();
};

// Query parameters of a request in order; a parameter whose value is absent is left out.
using MarluneQueryParameters = QList<std::pair<QString, std::optional<QString>>>;

class MarluneApiConfig {
 public:
  MarluneApiConfig(QUrl baseUri, QList<QUrl> fallbackBaseUris,
                   std::chrono::milliseconds timeout = kDefaultTimeout,
                   MarluneHeaderMap headers = {}, bool failoverEnabled = true);

  // The built-in primary URL, then the stored URLs, then the build-time list (or the two
  // built-in seeds when it is blank); rejected and repeated URLs dropped.
  static MarluneApiConfig fromEnvironment(const QList<QUrl>& storedBaseUris);
  static MarluneApiConfig fromEnvironment(const QList<QUrl>& storedBaseUris,
                                          const MarluneApiBuildSettings& build);

  // The base-URL rule: https, or plain http to a loopback host only; one trailing "/" of a
  // longer path is removed. Nothing when the text is not acceptable. The text is not trimmed.
  static std::optional<QUrl> validApiUri(const QString& text);

  // The URL of `path` (a path, or an absolute URL used as it is) on `baseUri`, with the query
  // parameters of `path` and then `queryParameters` laid over the URL's own query.
  static QUrl resolveWithBase(const QUrl& baseUri, const QString& path,
                              const MarluneQueryParameters& queryParameters = {});

  // The text form used wherever URLs are compared or de-duplicated.
  static QString uriText(const QUrl& uri);

  const QUrl& baseUri() const { return baseUri_; }
  const QList<QUrl>& fallbackBaseUris() const { return fallbackBaseUris_; }
  std::chrono::milliseconds timeout() const { return timeout_; }
  const MarluneHeaderMap& headers() const { return headers_; }
  bool failoverEnabled() const { return failoverEnabled_; }

  // `baseUri` then `fallbackBaseUris`, repeated text forms removed, order kept.
  QList<QUrl> baseUris() const;

  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

 private:
  QUrl baseUri_;
  QList<QUrl> fallbackBaseUris_;
  std::chrono::milliseconds timeout_;
  MarluneHeaderMap headers_;
  bool failoverEnabled_;
};

// URLs with repeated text forms removed, first occurrence kept; no validation.
QList<QUrl> marluneDedupeUris(const QList<QUrl>& uris);
