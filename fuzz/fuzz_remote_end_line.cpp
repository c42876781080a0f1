// Any bytes as what a far --end-service run printed: an answer line that
// reads writes back to a line that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_client/end_line.h"
#include "host_client/remote_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace end = host_client::remote::end;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto line = end::parse_end_line(bytes)) {
    if (end::parse_end_line(line->to_line()) != line) std::abort();
  }
  if (auto last = end::last_end_line(bytes)) {
    if (end::parse_end_line(last->to_line()) != last) std::abort();
  }
  return 0;
}
