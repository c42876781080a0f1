// The attention rules run on every agent's screen about twice a second:
// making the screen text of a full 200x60 screen, classifying it as the
// tracker does, a frame read while output comes, and the checks behind a
// task hold.
#include <benchmark/benchmark.h>

#include <string>

#include "attention/screen_rules.h"
#include "attention/tracker.h"
#include "term/terminal_model.h"

namespace {

constexpr std::uint16_t kColumns = 200;
constexpr std::uint16_t kRows = 60;

// Every row written to its last column: transcript lines, a boxed question
// with a menu, box-drawing characters and a hint bar at the bottom.
term::TerminalModel full_screen() {
  auto model = term::TerminalModel::with_scrollback(kColumns, kRows, 0);
  std::string out;
  for (int row = 0; row < kRows - 8; ++row) {
    std::string line = "\u2022 Ran cargo test --workspace -- step " + std::to_string(row) + " ";
    while (line.size() < kColumns) line += "output of the test run, ";
    out += line.substr(0, kColumns) + "\r\n";
  }
  const std::string bar(kColumns - 2, '-');
  out += "\u256D" + bar + "\u256E\r\n";
  out += "\u2502 Do you want to proceed?" + std::string(kColumns - 26, ' ') + "\u2502\r\n";
  out += "\u2502 \u276F 1. Yes" + std::string(kColumns - 12, ' ') + "\u2502\r\n";
  out += "\u2502   2. Yes, and don't ask again" + std::string(kColumns - 32, ' ') + "\u2502\r\n";
  out += "\u2502   3. No, and tell the agent what to do differently" + std::string(kColumns - 53, ' ') + "\u2502\r\n";
  out += "\u2570" + bar + "\u256F\r\n";
  out += "  esc to cancel \u00B7 enter to confirm \u00B7 tab to amend";
  model.advance(out);
  return model;
}

void BM_ScreenText(benchmark::State& state) {
  auto model = full_screen();
  for (auto _ : state) benchmark::DoNotOptimize(model.screen_text());
}
BENCHMARK(BM_ScreenText)->Unit(benchmark::kMicrosecond);

// One classification as the tick makes it: the screen text, then the
// tracker's screen rules on it.
void BM_ClassifyFullScreen(benchmark::State& state) {
  auto model = full_screen();
  std::uint64_t now = 1'000'000;
  for (auto _ : state) {
    attention::Tracker tracker(attention::Kind::Agent, now);
    tracker.observe(now, attention::observe::Output{4'000});
    const std::string text = model.screen_text();
    benchmark::DoNotOptimize(tracker.observe(now + 2'000, attention::observe::Screen{text}));
    now += 10;
  }
}
BENCHMARK(BM_ClassifyFullScreen)->Unit(benchmark::kMicrosecond);

// A frame as the tick reads it while output comes: the screen's frame, what
// moves by itself learned from it, the screen apart from that, and (once it
// has stood) the question read with its record; a spinner in front of the
// line above the question turns every frame.
void BM_FrameUnderASpinner(benchmark::State& state) {
  auto model = full_screen();
  attention::Tracker tracker(attention::Kind::Agent, 1'000'000);
  std::uint64_t now = 1'000'000;
  int k = 0;
  const std::string frames[] = {"\u280B", "\u2819", "\u2839", "\u2838"};
  for (auto _ : state) {
    model.advance("\x1b" "7\x1b[52;1H" + frames[k++ % 4] + "\x1b" "8");
    tracker.observe(now, attention::observe::Output{16});
    now += attention::kScreenSettleMs;
    const auto frame = model.screen_frame();
    benchmark::DoNotOptimize(tracker.observe(
        now, attention::observe::Screen{frame.text, frame.wrapped, frame.shift, frame.columns, frame.rows}));
  }
}
BENCHMARK(BM_FrameUnderASpinner)->Unit(benchmark::kMicrosecond);

void BM_RulesOnText(benchmark::State& state) {
  auto model = full_screen();
  const std::string text = model.screen_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(attention::asks_now(text));
    benchmark::DoNotOptimize(attention::limit_notice(text));
  }
}
BENCHMARK(BM_RulesOnText)->Unit(benchmark::kMicrosecond);

}  // namespace
