// The speed-test service's addresses; the built-in host is a build setting.
#include "app/speed_test/speed_test_endpoint.h"

#include <QUrlQuery>

#ifndef MARLUNE_SPEED_TEST_HOST
#error "MARLUNE_SPEED_TEST_HOST is set by the build"
#endif

namespace {

// Only scheme, host and port are copied from base; its path, query and user info are dropped, and
// an unset port (-1) stays unset.
QUrl onBase(const QUrl& base, const QString& path, const QString& query = {}) {
  QUrl url;
  url.setScheme(base.scheme());
  url.setHost(base.host());
  url.setPort(base.port());
  url.setPath(path);
  if (!query.isEmpty()) url.setQuery(query);
  return url;
}

}  // namespace

SpeedTestEndpoint::SpeedTestEndpoint(QString name, QUrl latencyUri, QUrl downloadUri,
                                     QUrl uploadUri)
    : name_(std::move(name)),
      latencyUri_(std::move(latencyUri)),
      downloadUri_(std::move(downloadUri)),
      uploadUri_(std::move(uploadUri)) {}

// Latency uses a zero-byte download, so each probe costs a round trip without any body.
SpeedTestEndpoint SpeedTestEndpoint::withBase(QString name, const QUrl& base) {
  return SpeedTestEndpoint(
      std::move(name), onBase(base, QStringLiteral("/__down"), QStringLiteral("bytes=0")),
      onBase(base, QStringLiteral("/__down")), onBase(base, QStringLiteral("/__up")));
}

const SpeedTestEndpoint& SpeedTestEndpoint::cloudflare() {
  // The endpoint is built on first use and then shared.
  static const SpeedTestEndpoint endpoint = withBase(
      QStringLiteral("Cloudflare Edge"), baseForHost(QStringLiteral(MARLUNE_SPEED_TEST_HOST)));
  return endpoint;
}

QUrl SpeedTestEndpoint::baseForHost(const QString& setting) {
  const QString text = setting.trimmed();
  if (text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) {
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host().toLower();
    if (url.isValid() && (host == u"localhost" || host == u"127.0.0.1" || host == u"::1")) {
      return url;
    }
    return QUrl(QStringLiteral("https://") + text.mid(7));
  }
  if (text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) return QUrl(text);
  return QUrl(QStringLiteral("https://") + text);
}

// Any query already on downloadUri is replaced.
QUrl SpeedTestEndpoint::downloadUriForBytes(qint64 bytes) const {
  QUrl url = downloadUri_;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("bytes"), QString::number(bytes));
  url.setQuery(query);
  return url;
}
