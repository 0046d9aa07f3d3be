// Cancelling a speed-test run by force-closing its HTTP clients.
#include "app/speed_test/speed_test_cancellation.h"

#include <algorithm>
#include <utility>

#include "platform/http_stream.h"

SpeedTestCancelledException::SpeedTestCancelledException()
    : Error(QStringLiteral("SpeedTestCancelledException")) {}

void SpeedTestCancellation::attach(std::shared_ptr<platform::HttpStreamClient> client) {
  if (cancelled_) {
    client->close();
    throw SpeedTestCancelledException();
  }
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
    clients_.push_back(std::move(client));
  }
}

void SpeedTestCancellation::detach(const std::shared_ptr<platform::HttpStreamClient>& client) {
  std::erase(clients_, client);
}

void SpeedTestCancellation::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  // Closing wakes the run, which detaches its client at once: work on a copy.
  const auto clients = std::exchange(clients_, {});
  for (const auto& client : clients) client->close();
}

void SpeedTestCancellation::throwIfCancelled() const {
  if (cancelled_) throw SpeedTestCancelledException();
}
