// Feeds arbitrary stored catalog indexes to the reader a warm start uses. The stamp it is checked
// against is the one the document's first line names, so that the rest of it is read.
#include <cstring>

#include "app/api/control_plane/catalog_index.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QString stamp;
  const void* lineEnd = std::memchr(data, '\n', size);
  const std::size_t head =
      lineEnd ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lineEnd) - data) : size;
  if (const std::optional<Json> document = fuzz::jsonOf(data, head);
      document && document->is_object()) {
    const auto it = document->find("summary_updated_at");
    if (it != document->end() && it->is_string()) {
      stamp = QString::fromStdString(it->get<std::string>());
    }
  }
  // Never throws: anything out of shape reads as no index.
  control_plane::catalogFromIndex(fuzz::bytesOf(data, size), stamp);
  return 0;
}
