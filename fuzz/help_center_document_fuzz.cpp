// Feeds arbitrary help-center documents to the reader the help-center client and its store use.
#include "app/api/help_center/help_center_content.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Json> document = fuzz::jsonOf(data, size);
  if (!document) return 0;
  try {
    HelpCenterContent::fromJson(*document);
  } catch (const Error&) {
  }
  return 0;
}
