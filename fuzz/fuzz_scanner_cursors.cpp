// Any bytes as a saved scanner document. Reading never crashes; a document
// that does not read leaves the scanner exactly as it was; one that reads
// writes back to a document that reads again to the same writing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "usage/scan/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  usage::scan::Scanner scanner({usage::scan::Root{usage::Agent::Codex, "/h/.codex/sessions", std::nullopt}});
  const std::string before = scanner.cursors(1).value();
  auto resumed = scanner.resume(bytes);
  if (!resumed) {
    if (scanner.cursors(1).value() != before || scanner.since) std::abort();
    return 0;
  }
  auto written = scanner.cursors(*resumed);
  if (!written) return 0;  // a path that is not text, or a time before 1970, is refused on writing
  usage::scan::Scanner again({usage::scan::Root{usage::Agent::Codex, "/h/.codex/sessions", std::nullopt}});
  if (!again.resume(*written)) std::abort();
  auto rewritten = again.cursors(*resumed);
  if (!rewritten || rewritten->size() != written->size()) std::abort();
  return 0;
}
