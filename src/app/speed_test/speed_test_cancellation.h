// Stops a speed-test run at once: cancelling force-closes the HTTP clients the run uses, so every
// pending request or read fails, and the run raises SpeedTestCancelledException at its next
// check point.
#pragma once

#include <memory>
#include <vector>

#include "common/errors.h"

namespace platform {
class HttpStreamClient;
}

// Raised by a run that notices it was cancelled.
class SpeedTestCancelledException : public Error {
 public:
  SpeedTestCancelledException();
};

// One per run, shared by the screen that may cancel it and the run itself. Once cancelled it
// stays cancelled.
class SpeedTestCancellation {
 public:
  SpeedTestCancellation() = default;
  SpeedTestCancellation(const SpeedTestCancellation&) = delete;
  SpeedTestCancellation& operator=(const SpeedTestCancellation&) = delete;

  // Tracks a client of the run. When already cancelled, force-closes it instead and raises
  // SpeedTestCancelledException.
  void attach(std::shared_ptr<platform::HttpStreamClient> client);
  void detach(const std::shared_ptr<platform::HttpStreamClient>& client);

  // The first call marks the run cancelled and force-closes every tracked client; later calls
  // do nothing. Safe at any time, also while the run waits.
  void cancel();

  // Raises SpeedTestCancelledException when cancelled.
  void throwIfCancelled() const;

 private:
  bool cancelled_ = false;
  std::vector<std::shared_ptr<platform::HttpStreamClient>> clients_;
};
