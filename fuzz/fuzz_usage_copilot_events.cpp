// Any bytes as a Copilot CLI events file, one line at a time as the scanner
// feeds it. Nothing may crash; a call with a key is counted once, and the
// same file read again by the same home's parser counts no keyed call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/text/lines.h"
#include "usage/copilot/copilot.h"

namespace {

std::set<std::string> read_events(usage::copilot::CopilotParser& parser, std::string_view bytes) {
  usage::copilot::SessionFile file{.session = "fuzz"};
  std::set<std::string> keys;
  for (std::string_view line : text::lines(bytes)) {
    for (const usage::Record& r : parser.line(file, line)) {
      const auto* s = r.get<usage::UsageSample>();
      if (s == nullptr || s->detail.key.empty()) continue;
      if (!keys.insert(s->detail.key).second) std::abort();
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  usage::copilot::CopilotParser parser;
  read_events(parser, bytes);
  if (!read_events(parser, bytes).empty()) std::abort();
  return 0;
}
