// The User-Agent grammar.
#include "app/api/marlune_user_agent.h"

#include <QRegularExpression>
#include <QStringList>

#include "app/api/marlune_client_metadata.h"

namespace {

// The limits cut the cleaned text with left(), which counts UTF-16 code units and not characters.
constexpr qsizetype kMaxTokenLength = 80;
constexpr qsizetype kMaxCommentLength = 160;

}  // namespace

// Example: "Marlune VPN!" becomes "Marlune-VPN!", then "Marlune-VPN-", then "Marlune-VPN" once the
// trailing hyphen is chopped. Text that cleans to nothing returns `fallback`.
QString MarluneUserAgent::token(const QString& text, const QString& fallback) {
  static const QRegularExpression kWhiteSpace(QStringLiteral("[\\r\\n\\t ]+"));
  static const QRegularExpression kOutside(QStringLiteral("[^A-Za-z0-9._+~-]"));
  static const QRegularExpression kHyphens(QStringLiteral("-+"));
  QString out = text;
  out.replace(kWhiteSpace, QStringLiteral("-"));
  out.replace(kOutside, QStringLiteral("-"));
  out.replace(kHyphens, QStringLiteral("-"));
  // Runs are already collapsed to one hyphen, so removing a single hyphen at each end is enough.
  if (out.startsWith(u'-')) out.remove(0, 1);
  if (out.endsWith(u'-')) out.chop(1);
  if (out.isEmpty()) return fallback;
  return out.left(kMaxTokenLength);
}

QString MarluneUserAgent::commentValue(const QString& text) {
  static const QRegularExpression kBreaks(QStringLiteral("[\\r\\n\\t]+"));
  QString out = text;
  out.replace(kBreaks, QStringLiteral(" "));
  // Parentheses are removed so a value can never close or open the comment section of the
  // User-Agent.
  out.remove(u'(');
  out.remove(u')');
  out = out.trimmed();
  if (out.isEmpty()) return QStringLiteral("unknown");
  return out.left(kMaxCommentLength);
}

QString MarluneUserAgent::build(const MarluneClientMetadata& metadata) {
  // The mode is the fixed text "release" and is not read from the metadata's build mode.
  const QStringList comments = {
      QStringLiteral("package=") + commentValue(metadata.packageName()),
      QStringLiteral("os=") + commentValue(metadata.platform()),
      QStringLiteral("os_version=") + commentValue(metadata.osVersion()),
      QStringLiteral("arch=") + commentValue(metadata.cpuAbi()),
      QStringLiteral("locale=") + commentValue(metadata.locale()),
      QStringLiteral("mode=") + commentValue(QStringLiteral("release")),
      QStringLiteral("processors=") + QString::number(metadata.processors()),
  };
  // The version token joins version and build, so "1.4.0" and "57" give "1.4.0+57", since '+'
  // survives token(). The result reads like "MarluneVPN/1.4.0+57 (package=…; os=windows; …;
  // processors=8) Qt/6.7.2".
  return token(metadata.client(), QStringLiteral("MarluneVPN")) + u'/' +
         token(metadata.appVersion() + u'+' + metadata.appBuild(), QStringLiteral("0")) +
         QStringLiteral(" (") + comments.join(QStringLiteral("; ")) + QStringLiteral(") ") +
         QString::fromUtf16(kMarluneRuntimeName) + u'/' +
         token(metadata.runtimeVersion(), QStringLiteral("unknown"));
}
