// Feeds arbitrary visitor answers to the reader the connection check decodes them with.
#include "app/api/control_plane/visitor_status.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Json> answer = fuzz::jsonOf(data, size);
  if (!answer) return 0;
  try {
    VisitorNetworkStatus::fromJson(*answer);
  } catch (const Error&) {
  }
  return 0;
}
