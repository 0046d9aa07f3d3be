// Where a speed test measures: the latency probe, download and upload addresses of one
// speed-test service.
#pragma once

#include <QString>
#include <QUrl>

class SpeedTestEndpoint {
 public:
  SpeedTestEndpoint(QString name, QUrl latencyUri, QUrl downloadUri, QUrl uploadUri);

  // The service's three paths under `base` (scheme, host and port are kept): "/__down?bytes=0"
  // for latency, "/__down" for download and "/__up" for upload.
  static SpeedTestEndpoint withBase(QString name, const QUrl& base);

  // The built-in endpoint, "Cloudflare Edge", on the speed-test host this build was configured
  // with (baseForHost).
  static const SpeedTestEndpoint& cloudflare();
  // The base of a speed-test host setting: a bare host (with an optional port) over HTTPS; a
  // setting written as an http URL is taken as it stands only for this machine (a local
  // development backend), any other is read as an HTTPS host.
  static QUrl baseForHost(const QString& setting);

  const QString& name() const { return name_; }
  const QUrl& latencyUri() const { return latencyUri_; }
  const QUrl& downloadUri() const { return downloadUri_; }
  const QUrl& uploadUri() const { return uploadUri_; }

  // downloadUri with its query replaced by the single parameter "bytes" set to `bytes`.
  QUrl downloadUriForBytes(qint64 bytes) const;

  bool operator==(const SpeedTestEndpoint& other) const = default;

 private:
  QString name_;
  QUrl latencyUri_;
  QUrl downloadUri_;
  QUrl uploadUri_;
};
