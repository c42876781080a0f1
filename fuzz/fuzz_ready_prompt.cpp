// What an agent program draws, any bytes at all, read for its ready prompt
// as the host reads it: through the screen model into screen text, then
// the composer reader of each program, and the readiness fed the same
// screen. Nothing may crash, hang or read out of bounds; a prompt read is
// a screen that draws the program's composer, and it stands only from a
// read of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "attention/readiness.h"
#include "attention/ready_prompt.h"
#include "term/terminal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the size, so narrow and short screens are covered.
  const uint16_t columns = static_cast<uint16_t>(1 + data[0] % 120);
  const uint16_t rows = static_cast<uint16_t>(1 + data[1] % 50);
  auto model = term::TerminalModel::with_scrollback(columns, rows, 0);
  model.advance(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const std::string screen = model.screen_text();

  // What each program's composer is never drawn without: its marker (❯,
  // ›), or the half-block rule over it.
  const std::pair<attention::ComposerProgram, std::string_view> programs[] = {
      {attention::ComposerProgram::ClaudeCode, "\u276F"},
      {attention::ComposerProgram::Codex, "\u203A"},
      {attention::ComposerProgram::GeminiCli, "\u2584"},
      {attention::ComposerProgram::CopilotCli, "\u276F"}};
  for (const auto& [program, drawn] : programs) {
    const bool ready = attention::shows_ready_prompt(program, screen);
    if (ready && screen.find(drawn) == std::string::npos) std::abort();
    attention::Readiness readiness;
    readiness.drawn(1'000);
    if (readiness.since()) std::abort();
    if (!readiness.wants_screen(1'000 + attention::kPromptSettleMs)) std::abort();
    readiness.seen(1'000 + attention::kPromptSettleMs, ready, screen);
    if (readiness.since().has_value() != ready) std::abort();
  }
  return 0;
}
