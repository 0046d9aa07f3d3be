// Secure random bytes from libsodium's generator.
#include "platform/secure_random.h"

#include <sodium.h>

#include <stdexcept>

namespace platform {

QByteArray secureRandomBytes(int count) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  QByteArray out(count, Qt::Uninitialized);
  randombytes_buf(out.data(), static_cast<size_t>(out.size()));
  return out;
}

}  // namespace platform
