// The backend's bootstrap configuration document: the base-URL list it offers, how long a stored
// list stays fresh and the time-out of one request attempt.
#pragma once

#include <QList>
#include <QUrl>
#include <chrono>
#include <optional>

#include "common/json_fwd.h"

class MarluneApiBootstrapConfig {
 public:
  // The longest refresh interval: callers work in milliseconds, and a larger count would
  // overflow on the way there.
  static constexpr std::chrono::seconds kMaxRefreshInterval{
      std::chrono::milliseconds::max().count() / 1000};

  explicit MarluneApiBootstrapConfig(QList<QUrl> baseUris = {},
                                     std::optional<std::chrono::seconds> refreshInterval = {},
                                     std::optional<std::chrono::milliseconds> requestTimeout = {});

  // Reads a decoded document of any shape (wrapped in "data" or not); never fails. Unusable
  // URLs are skipped, repeats counted once.
  static MarluneApiBootstrapConfig fromJson(const Json& value);

  const QList<QUrl>& baseUris() const { return baseUris_; }
  const std::optional<std::chrono::seconds>& refreshInterval() const { return refreshInterval_; }
  const std::optional<std::chrono::milliseconds>& requestTimeout() const { return requestTimeout_; }

 private:
  QList<QUrl> baseUris_;
  std::optional<std::chrono::seconds> refreshInterval_;
  std::optional<std::chrono::milliseconds> requestTimeout_;
};
