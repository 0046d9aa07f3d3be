// The address pattern and the echo-service list of the public-IP lookup.
#include "app/home/public_ip_rules.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#ifndef MARLUNE_PUBLIC_IP_ECHO_URLS
#define MARLUNE_PUBLIC_IP_ECHO_URLS \
  "https://api.ipify.org,https://icanhazip.com,https://ifconfig.me/ip"
#endif

namespace home {

namespace {

const QRegularExpression& ipv4Pattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"));
  return pattern;
}

// Runs of the characters an IPv6 address (with an embedded IPv4 tail) is written with.
const QRegularExpression& ipv6TokenPattern() {
  static const QRegularExpression pattern(QStringLiteral("[0-9A-Fa-f:.]+"));
  return pattern;
}

}  // namespace

QList<QUrl> publicIpEchoUrls() {
  QList<QUrl> urls;
  const QString list = QStringLiteral(MARLUNE_PUBLIC_IP_ECHO_URLS);
  for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString text = part.trimmed();
    if (!text.isEmpty()) urls.append(QUrl(text));
  }
  return urls;
}

std::optional<QString> findPublicIp(const QString& body) {
  const QString text = body.trimmed();
  const QRegularExpressionMatch v4 = ipv4Pattern().match(text);
  const qsizetype v4At = v4.hasMatch() ? v4.capturedStart() : -1;

  auto tokens = ipv6TokenPattern().globalMatch(text);
  while (tokens.hasNext()) {
    const QRegularExpressionMatch token = tokens.next();
    if (v4At >= 0 && token.capturedStart() > v4At) break;
    const QString candidate = token.captured();
    if (candidate.count(QLatin1Char(':')) < 2) continue;
    if (QHostAddress(candidate).protocol() == QAbstractSocket::IPv6Protocol) return candidate;
  }
  if (v4At >= 0) return v4.captured();
  return std::nullopt;
}

std::optional<QString> baselineBeforeConnect(const std::optional<QString>& publicIp,
                                             ConnectionStateType state) {
  if (!publicIp || state == ConnectionStateType::connected) return std::nullopt;
  const QString address = publicIp->trimmed();
  if (address.isEmpty()) return std::nullopt;
  return address;
}

std::optional<PublicIpLookupPlan> publicIpLookupPlan(ConnectionStateType state) {
  using namespace std::chrono_literals;
  switch (state) {
    case ConnectionStateType::disconnected:
    case ConnectionStateType::error:
      return PublicIpLookupPlan{{state}, 0ms};
    case ConnectionStateType::connected:
      return PublicIpLookupPlan{{state}, 8s};
    case ConnectionStateType::connecting:
    case ConnectionStateType::verifying:
    case ConnectionStateType::reconnecting:
      break;
  }
  return std::nullopt;
}

bool isStaleConnectedPublicIp(const QString& address, bool connected,
                              const std::optional<QString>& baseline) {
  return connected && baseline && address.trimmed() == *baseline;
}

}  // namespace home
