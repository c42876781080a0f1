// Any bytes as a Codex session log, one line at a time as the scanner feeds
// it. Nothing may crash; a call with a key is counted once, and the same
// log read again by a fresh parser of the same home counts no keyed call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/text/lines.h"
#include "usage/codex/codex.h"

namespace {

// The keys of the calls this pass counted with tokens.
std::set<std::string> read_log(std::string_view bytes, usage::codex::CodexParser::KeySet& counted) {
  usage::codex::CodexParser parser;
  std::set<std::string> keys;
  for (std::string_view line : text::lines(bytes)) {
    for (const usage::Record& r : parser.line(line, counted)) {
      const auto* s = r.get<usage::UsageSample>();
      if (s == nullptr || s->detail.key.empty() || s->tokens.total() == 0) continue;
      if (!keys.insert(s->detail.key).second) std::abort();
    }
    if (parser.recent.size() > usage::codex::kRecentCalls) std::abort();
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  usage::codex::CodexParser::KeySet counted;
  read_log(bytes, counted);
  if (!read_log(bytes, counted).empty()) std::abort();
  return 0;
}
