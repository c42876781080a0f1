// Any bytes as a transcript line, probed for the markers the parsers look
// for before reading a line: the probe must find exactly what a plain
// substring search finds, or a line that matters could be passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "usage/probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  static constexpr std::string_view kNeedles[] = {R"("usage":{)", R"("user")", R"("type":"session.start")",
                                                  R"("$set")", R"(\u)", R"("a")", R"(\\)"};
  static const usage::probe::Needles probe{kNeedles[0], kNeedles[1], kNeedles[2], kNeedles[3],
                                           kNeedles[4], kNeedles[5], kNeedles[6]};
  uint64_t expected = 0;
  for (size_t i = 0; i < std::size(kNeedles); ++i) {
    if (line.find(kNeedles[i]) != std::string_view::npos) expected |= uint64_t{1} << i;
  }
  if (probe.found(line) != expected) std::abort();
  if (probe.any(line) != (expected != 0)) std::abort();
  return 0;
}
