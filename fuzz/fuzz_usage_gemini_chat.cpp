// Any bytes as a Gemini CLI chat file, one line at a time as the scanner
// feeds it. Nothing may crash, and the same file read again (a rewrite that
// restates every message) counts no reply a second time, ids or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/lines.h"
#include "usage/gemini/gemini.h"

namespace {

size_t read_chat(usage::gemini::GeminiParser& parser, std::string_view bytes) {
  usage::gemini::ChatFile chat{.session = "fuzz"};
  size_t samples = 0;
  for (std::string_view line : text::lines(bytes)) samples += parser.line(chat, line).size();
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  usage::gemini::GeminiParser parser;
  read_chat(parser, bytes);
  if (read_chat(parser, bytes) != 0) std::abort();
  return 0;
}
