// Assembling the base-URL list, the base-URL rule and joining paths to base URLs.
#include "app/api/marlune_api_config.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

#ifndef MARLUNE_API_PRIMARY_BASE_URL
#error "MARLUNE_API_PRIMARY_BASE_URL is set by the build"
#endif

namespace {

// Plain http would carry bearer tokens and device credentials in the clear, so it is allowed
// only where the traffic never leaves this machine (a local backend during development).
bool isLoopbackHost(const QString& host) {
  const QString lower = host.toLower();
  return lower == u"localhost" || lower == u"127.0.0.1" || lower == u"::1";
}

int defaultPort(const QString& scheme) {
  if (scheme == u"https") return 443;
  if (scheme == u"http") return 80;
  return -1;
}

// Accepted URLs of a comma-separated text, in order; repeats are kept.
QList<QUrl> parseUriList(const QString& text) {
  QList<QUrl> out;
  for (const QString& piece : text.split(u',')) {
    if (auto uri = MarluneApiConfig::validApiUri(piece.trimmed())) out.append(*uri);
  }
  return out;
}

// Every URL put through the base-URL rule again; rejected and repeated ones dropped.
QList<QUrl> validDedupedUris(const QList<QUrl>& uris) {
  QList<QUrl> valid;
  for (const QUrl& uri : uris) {
    if (auto accepted = MarluneApiConfig::validApiUri(MarluneApiConfig::uriText(uri))) {
      valid.append(*accepted);
    }
  }
  return marluneDedupeUris(valid);
}

// Sets `key` to `value`: a key already present keeps its place and takes the new value.
void layOver(MarluneQueryParameters& parameters, const QString& key,
             const std::optional<QString>& value) {
  auto it = std::find_if(parameters.begin(), parameters.end(),
                         [&](const auto& item) { return item.first == key; });
  if (it != parameters.end()) {
    it->second = value;
  } else {
    parameters.append({key, value});
  }
}

// Form-style decoding of a query: "+" is a blank, percent escapes decoded; a repeated name keeps
// its first place and its last value.
MarluneQueryParameters queryItems(const QString& query) {
  MarluneQueryParameters out;
  if (query.isEmpty()) return out;
  const auto decode = [](QString part) {
    part.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(part.toUtf8());
  };
  for (const QString& piece : query.split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype eq = piece.indexOf(u'=');
    const QString key = decode(eq < 0 ? piece : piece.left(eq));
    layOver(out, key, eq < 0 ? QString() : decode(piece.mid(eq + 1)));
  }
  return out;
}

// Lays `parameters` over the URL's own query; absent values are dropped, and a URL with nothing
// to add is returned as it is.
QUrl withQuery(QUrl uri, const MarluneQueryParameters& parameters) {
  MarluneQueryParameters merged = queryItems(uri.query(QUrl::FullyEncoded));
  bool any = false;
  for (const auto& [key, value] : parameters) {
    if (!value) continue;
    any = true;
    layOver(merged, key, value);
  }
  if (!any) return uri;
  QStringList pairs;
  for (const auto& [key, value] : merged) {
    pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                 QString::fromLatin1(QUrl::toPercentEncoding(value.value_or(QString()))));
  }
  uri.setQuery(pairs.join(u'&'), QUrl::StrictMode);
  return uri;
}

}  // namespace

const MarluneApiBuildSettings& MarluneApiBuildSettings::compiled() {
  static const MarluneApiBuildSettings kCompiled{
      QStringLiteral(MARLUNE_API_PRIMARY_BASE_URL), QStringLiteral(MARLUNE_API_SECOND_BASE_URL),
      QStringLiteral(MARLUNE_API_BASE_URLS), QStringLiteral(MARLUNE_WEBSITE_HOST),
      qint64{MARLUNE_API_MAX_ANSWER_MIB} * 1024 * 1024};
  return kCompiled;
}

MarluneApiConfig::MarluneApiConfig(QUrl baseUri, QList<QUrl> fallbackBaseUris,
                                   std::chrono::milliseconds timeout, MarluneHeaderMap headers,
                                   bool failoverEnabled)
    : baseUri_(std::move(baseUri)),
      fallbackBaseUris_(std::move(fallbackBaseUris)),
      timeout_(timeout),
      headers_(std::move(headers)),
      failoverEnabled_(failoverEnabled) {}

MarluneApiConfig MarluneApiConfig::fromEnvironment(const QList<QUrl>& storedBaseUris) {
  return fromEnvironment(storedBaseUris, MarluneApiBuildSettings::compiled());
}

MarluneApiConfig MarluneApiConfig::fromEnvironment(const QList<QUrl>& storedBaseUris,
                                                   const MarluneApiBuildSettings& build) {
  const QUrl primary(build.primaryBaseUrl);
  QList<QUrl> all{primary};
  all.append(storedBaseUris);
  if (!build.baseUrls.trimmed().isEmpty()) {
    all.append(parseUriList(build.baseUrls));
  } else {
    all.append(parseUriList(build.primaryBaseUrl + u',' + build.secondBaseUrl));
  }
  QList<QUrl> uris = validDedupedUris(all);
  if (uris.isEmpty()) uris = {primary};
  const QUrl first = uris.takeFirst();
  return MarluneApiConfig(first, uris);
}

std::optional<QUrl> MarluneApiConfig::validApiUri(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QUrl uri(text, QUrl::TolerantMode);
  if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty()) return std::nullopt;
  const QString scheme = uri.scheme().toLower();
  if (scheme == u"http") {
    if (!isLoopbackHost(uri.host())) return std::nullopt;
  } else if (scheme != u"https") {
    return std::nullopt;
  }
  // The explicit default port and the implicit one are the same endpoint.
  if (uri.port() == defaultPort(scheme)) uri.setPort(-1);
  const QString path = uri.path(QUrl::FullyEncoded);
  if (path.size() > 1 && path.endsWith(u'/')) uri.setPath(path.chopped(1), QUrl::TolerantMode);
  return uri;
}

QUrl MarluneApiConfig::resolveWithBase(const QUrl& baseUri, const QString& path,
                                       const MarluneQueryParameters& queryParameters) {
  const QUrl parsed(path, QUrl::TolerantMode);
  if (parsed.isValid() && !parsed.scheme().isEmpty()) return withQuery(parsed, queryParameters);

  QString relative = parsed.isValid() ? parsed.path(QUrl::FullyEncoded) : path;
  if (relative.startsWith(u'/')) relative.remove(0, 1);
  QString basePath = baseUri.path(QUrl::FullyEncoded);
  if (basePath.endsWith(u'/')) basePath.chop(1);
  QString joined = basePath.isEmpty()   ? relative
                   : relative.isEmpty() ? basePath
                                        : basePath + u'/' + relative;
  if (!joined.isEmpty() && !joined.startsWith(u'/') && !baseUri.host().isEmpty()) {
    joined.prepend(u'/');
  }
  QUrl out = baseUri;
  out.setPath(joined, QUrl::TolerantMode);

  MarluneQueryParameters parameters;
  if (parsed.isValid()) parameters = queryItems(parsed.query(QUrl::FullyEncoded));
  for (const auto& [key, value] : queryParameters) layOver(parameters, key, value);
  return withQuery(out, parameters);
}

QString MarluneApiConfig::uriText(const QUrl& uri) { return uri.toString(QUrl::FullyEncoded); }

QList<QUrl> MarluneApiConfig::baseUris() const {
  QList<QUrl> all{baseUri_};
  all.append(fallbackBaseUris_);
  return marluneDedupeUris(all);
}

QList<QUrl> marluneDedupeUris(const QList<QUrl>& uris) {
  QList<QUrl> out;
  QSet<QString> seen;
  for (const QUrl& uri : uris) {
    const QString text = MarluneApiConfig::uriText(uri);
    if (seen.contains(text)) continue;
    seen.insert(text);
    out.append(uri);
  }
  return out;
}
