// What an agent program draws, any bytes at all, read by the attention
// rules as the host reads them: through the screen model into screen text,
// then every screen rule, the answer an approve or deny would pick, and a
// tracker that reads the screen. Nothing may crash, hang or read out of
// bounds, a choice prompt's question must be a line of the screen, and a
// picked answer one of the options the screen draws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "attention/answers.h"
#include "attention/screen_rules.h"
#include "attention/tracker.h"
#include "term/terminal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the size, so narrow and short screens are covered.
  const uint16_t columns = static_cast<uint16_t>(1 + data[0] % 120);
  const uint16_t rows = static_cast<uint16_t>(1 + data[1] % 50);
  auto model = term::TerminalModel::with_scrollback(columns, rows, 0);
  model.advance(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const std::string screen = model.screen_text();

  (void)attention::asks_now(screen);
  (void)attention::hook_review(screen);
  (void)attention::limit_notice(screen);
  if (const auto prompt = attention::choice_prompt(screen)) {
    if (prompt->question.empty() || screen.find(prompt->question) == std::string::npos) std::abort();
  }
  const auto options = attention::choice_options(screen);
  for (const bool approve : {true, false}) {
    const auto pick = attention::pick_answer(screen, approve);
    if (!pick) continue;
    if (pick->from >= options.size() || pick->to >= options.size() || pick->option != options[pick->to].text) {
      std::abort();
    }
    for (const bool app_cursor : {true, false}) {
      if (!attention::answer_keys(*pick, app_cursor).ends_with('\r')) std::abort();
    }
  }

  const attention::Kind kinds[] = {attention::Kind::Agent, attention::Kind::AgentHooks};
  for (const auto kind : kinds) {
    attention::Tracker tracker(kind, 1'000);
    tracker.observe(2'000, attention::observe::Output{size});
    if (tracker.wants_screen(3'000)) tracker.observe(3'000, attention::observe::Screen{screen});
    tracker.observe(3'000, attention::observe::Tick{});
    (void)tracker.status();
  }
  return 0;
}
