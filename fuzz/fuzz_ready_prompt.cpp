// What an agent program draws, any bytes at all, read for its ready prompt
// as the host reads it: through the screen model into screen text, then
// the composer reader of each program, and the readiness fed the same
// screen. Nothing may crash, hang or read out of bounds; a prompt read is
// a screen with a rule on it, and it stands only from a read of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "attention/ready_prompt.h"
#include "attention/readiness.h"
#include "term/terminal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the size, so narrow and short screens are covered.
  const uint16_t columns = static_cast<uint16_t>(1 + data[0] % 120);
  const uint16_t rows = static_cast<uint16_t>(1 + data[1] % 50);
  auto model = term::TerminalModel::with_scrollback(columns, rows, 0);
  model.advance(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const std::string screen = model.screen_text();

  for (const auto program : {attention::ComposerProgram::ClaudeCode, attention::ComposerProgram::Codex,
                             attention::ComposerProgram::GeminiCli, attention::ComposerProgram::CopilotCli}) {
    const bool ready = attention::shows_ready_prompt(program, screen);
    // Every composer has an edge drawn of box characters.
    if (ready && screen.find("\xE2\x96") == std::string::npos && screen.find("\xE2\x94\x80") == std::string::npos) {
      std::abort();
    }
    attention::Readiness readiness;
    readiness.drawn(1'000);
    if (readiness.since()) std::abort();
    if (!readiness.wants_screen(1'000 + attention::kPromptSettleMs)) std::abort();
    readiness.seen(1'000 + attention::kPromptSettleMs, ready, screen);
    if (readiness.since().has_value() != ready) std::abort();
  }
  return 0;
}
