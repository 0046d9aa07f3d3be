// Making idempotency keys from the secure random source.
#include "app/api/marlune_idempotency_key.h"

#include <QRegularExpression>

#include "platform/clock.h"
#include "platform/secure_random.h"

namespace {

// 8 bytes: collisions between two keys of one scope in the same millisecond are negligible.
constexpr int kRandomBytes = 8;

QString cleanScope(const QString& scope) {
  static const QRegularExpression kOutside(QStringLiteral("[^A-Za-z0-9._-]+"));
  static const QRegularExpression kHyphens(QStringLiteral("-+"));
  QString out = scope;
  out.replace(kOutside, QStringLiteral("-"));
  out.replace(kHyphens, QStringLiteral("-"));
  if (out.startsWith(u'-')) out.remove(0, 1);
  if (out.endsWith(u'-')) out.chop(1);
  return out.isEmpty() ? QStringLiteral("marlune") : out;
}

}  // namespace

QString MarluneIdempotencyKey::create(const QString& scope, const platform::Clock& clock) {
  const QByteArray random = platform::secureRandomBytes(kRandomBytes);
  return cleanScope(scope) + u'-' + QString::number(clock.now().toMSecsSinceEpoch()) + u'-' +
         QString::fromLatin1(random.toHex());
}
