// A ready prompt stands only when a read of the settled screen shows it,
// from that read on, and only until something happens that no read has
// looked at: a moment's quiet between two drawings, or a screen that
// flashes the prompt before the program draws a question or starts again,
// never reads as steady.
#include "attention/readiness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attention {
namespace {

constexpr std::uint64_t t0 = 1'700'000'000'000;

// One step of a terminal's life: output drawn, input typed (or a new
// start), or the tick's pass, which reads the screen when asked.
struct Step {
  enum Kind {
    Drawn,
    Reset,
    Pass
  } kind;
  std::uint64_t at;  // ms after t0
  bool at_prompt = false;
  std::string screen;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::optional<std::uint64_t> since;  // ms after t0, after the last step
};

std::optional<std::uint64_t> run(const Case& c) {
  Readiness readiness;
  for (const auto& s : c.steps) {
    switch (s.kind) {
      case Step::Drawn:
        readiness.drawn(t0 + s.at);
        break;
      case Step::Reset:
        readiness.reset(t0 + s.at);
        break;
      case Step::Pass:
        if (readiness.wants_screen(t0 + s.at)) readiness.seen(t0 + s.at, s.at_prompt, s.screen);
        break;
    }
  }
  const auto since = readiness.since();
  return since ? std::optional(*since - t0) : std::nullopt;
}

TEST(Readiness, ThePromptStandsFromTheReadOfItsSettledScreenUntilSomethingChangesIt) {
  const std::string prompt = "> Type your message";
  const Case cases[] = {
      {"nothing read yet", {}, std::nullopt},
      {"the prompt drawn, read once settled", {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}}, 300},
      {"not read before the screen settled", {{Step::Drawn, 0}, {Step::Pass, 299, true, prompt}}, std::nullopt},
      {"a question read", {{Step::Drawn, 0}, {Step::Pass, 300, false, "Trust?"}}, std::nullopt},
      {"output since the read, unread",
       {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}, {Step::Drawn, 900}},
       std::nullopt},
      {"the same prompt redrawn keeps its time",
       {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}, {Step::Drawn, 900}, {Step::Pass, 1'200, true, prompt}},
       300},
      {"a prompt drawn differently is new from its read",
       {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}, {Step::Drawn, 900}, {Step::Pass, 1'200, true, "> draft"}},
       1'200},
      {"the prompt flashed, then a question over it",
       {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}, {Step::Drawn, 400}, {Step::Pass, 700, false, "Get started"}},
       std::nullopt},
      {"typed into, the same screen after is a new prompt",
       {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}, {Step::Reset, 900}, {Step::Pass, 1'200, true, prompt}},
       1'200},
      {"typed into, unread", {{Step::Drawn, 0}, {Step::Pass, 300, true, prompt}, {Step::Reset, 900}}, std::nullopt},
      {"a start anew: the wait starts again",
       {{Step::Drawn, 0},
        {Step::Pass, 300, true, prompt},
        {Step::Reset, 5'000},
        {Step::Drawn, 5'100},
        {Step::Pass, 5'200, true, prompt}},
       std::nullopt},
      {"output keeps coming: never settled",
       {{Step::Drawn, 0},
        {Step::Pass, 150},
        {Step::Drawn, 200},
        {Step::Pass, 300},
        {Step::Drawn, 400},
        {Step::Pass, 450, true, prompt}},
       std::nullopt},
      {"a clock that stepped back reads no time gone",
       {{Step::Drawn, 5'000}, {Step::Pass, 4'000, true, prompt}},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c), c.since) << c.name;
}

}  // namespace
}  // namespace attention
