// Any bytes as a Claude Code transcript: every line goes through the record
// reader and through one parser, as the scanner feeds it. Neither may crash,
// and the samples of each call must add up to what the call reports as its
// full counts: the folding of streamed copies never counts twice. Read once
// more by a parser given the first one's saved state, as after a restart,
// the transcript counts no token again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "usage/claude/parser.h"
#include "usage/claude/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  usage::claude::ClaudeParser parser;
  std::map<std::string, usage::Tokens> summed;
  std::map<std::string, usage::Tokens> reported;
  size_t at = 0;
  while (at <= bytes.size()) {
    size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) nl = bytes.size();
    const std::string_view line = bytes.substr(at, nl - at);
    (void)usage::claude::read_line(line);
    for (const usage::Record& r : parser.line(line)) {
      const auto* s = r.get<usage::UsageSample>();
      if (s == nullptr) continue;
      summed[s->detail.key] = usage::Tokens::add(summed[s->detail.key], s->tokens);
      // An interruption repeats the absolute of its session's last report,
      // which may be older than the call's: keep the largest.
      reported[s->detail.key] = usage::Tokens::max(reported[s->detail.key], s->detail.absolute);
    }
    at = nl + 1;
  }
  usage::claude::ClaudeParser restored;
  restored.calls = parser.calls;
  // A saved state does not say which calls its parser made itself.
  for (auto& [key, call] : restored.calls) call.made_here = false;
  restored.last = parser.last;
  restored.requests = parser.requests;
  restored.request_order = parser.request_order;
  at = 0;
  while (at <= bytes.size()) {
    size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) nl = bytes.size();
    for (const usage::Record& r : restored.line(bytes.substr(at, nl - at))) {
      const auto* s = r.get<usage::UsageSample>();
      if (s != nullptr && s->tokens.total() != 0) std::abort();
    }
    at = nl + 1;
  }
  for (const auto& [key, sum] : summed) {
    const usage::Tokens& full = reported[key];
    if (sum.input != full.input || sum.output != full.output || sum.cache_read != full.cache_read ||
        sum.cache_write != full.cache_write) {
      std::abort();
    }
  }
  return 0;
}
