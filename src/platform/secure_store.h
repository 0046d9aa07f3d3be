// The encrypted key-value store for credentials and keys.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/log_sink.h"

namespace platform {

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;
  // Removes every entry of this application, and nothing of any other.
  virtual QCoro::Task<> deleteAll() = 0;
  // Why the store last failed to load or to keep a change (a locked keychain, say), until it
  // next succeeds; none while it serves. Callers that swallow a store's errors show this.
  virtual std::optional<QString> failure() const { return std::nullopt; }
  // Called with the path of the copy kept when damaged stored secrets were moved aside and the
  // store started empty.
  virtual void setMovedAsideListener(std::function<void(const QString& copyPath)> listener) {
    (void)listener;
  }
};

// All entries as one JSON blob in a single OS keychain item named for the app, cached in memory,
// every change written through one queue. Where no keychain serves (decided once per process),
// a file encrypted with libsodium whose random key sits in a separate owner-only file; never
// where the keychain has served this installation before, so the secrets are not split.
// A locked keychain is an error: nothing is loaded or written until the real item was read.
// An encrypted file that cannot be written is reported once; the entries stay in memory.
class KeychainSecureStore final : public SecureStore {
 public:
  // How long one keychain call (an unlock prompt included) may take.
  static constexpr std::chrono::milliseconds kKeychainLimit{60000};

  // `serviceName` names the keychain item; `fallbackDirectory` holds the encrypted file.
  KeychainSecureStore(QString serviceName, QString fallbackDirectory, LogSink log,
                      std::chrono::milliseconds keychainLimit = kKeychainLimit);
  ~KeychainSecureStore() override;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  QCoro::Task<> deleteAll() override;
  std::optional<QString> failure() const override;
  void setMovedAsideListener(std::function<void(const QString& copyPath)> listener) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
