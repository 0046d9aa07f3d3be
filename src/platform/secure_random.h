// Cryptographically secure random bytes (libsodium).
#pragma once

#include <QByteArray>

namespace platform {

QByteArray secureRandomBytes(int count);

}  // namespace platform
