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

// Four groups of one to three digits; the octets are not range-checked.
const QRegularExpression& ipv4Pattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(?:[0-9]{1,3}\.){3}[0-9]{1,3}$)"));
  return pattern;
}

// The characters a token is made of: those of words and identifiers, so that an address glued
// to a word ("a::before", "Error::Forbidden") is part of that word and no address.
bool isTokenCharacter(QChar c) {
  return c.isLetterOrNumber() || c == u':' || c == u'.' || c == u'-' || c == u'_';
}

std::optional<QString> addressOfToken(QString token) {
  // An address that ends a sentence.
  if (token.endsWith(u'.')) token.chop(1);
  if (ipv4Pattern().match(token).hasMatch()) return token;
  if (token.count(u':') >= 2 && QHostAddress(token).protocol() == QAbstractSocket::IPv6Protocol) {
    return token;
  }
  // An IPv4 address is still one when a colon binds it to a port ("203.0.113.7:443") or to a
  // label ("ip:203.0.113.7"); a word glued by colons holds no IPv4 part, so stays refused.
  for (const QString& part : token.split(u':')) {
    if (ipv4Pattern().match(part).hasMatch()) return part;
  }
  return std::nullopt;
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
  qsizetype start = 0;
  while (start < body.size()) {
    while (start < body.size() && !isTokenCharacter(body[start])) ++start;
    qsizetype end = start;
    while (end < body.size() && isTokenCharacter(body[end])) ++end;
    if (end > start) {
      if (auto address = addressOfToken(body.mid(start, end - start))) return address;
    }
    start = end;
  }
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
