// Any bytes as one line of the telemetry queues. Neither reader fails hard;
// what a reader takes, its writer writes back to a line that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "telemetry/telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto beat = telemetry::read_heartbeat(bytes)) {
    auto again = telemetry::read_heartbeat(telemetry::heartbeat_line(*beat));
    if (!again || !(*again == *beat)) std::abort();
  }
  if (auto envelope = telemetry::read_envelope(bytes)) {
    auto again = telemetry::read_envelope(telemetry::envelope_line(*envelope));
    if (!again || !(*again == *envelope)) std::abort();
  }
  (void)telemetry::version_numbers(bytes);
  return 0;
}
