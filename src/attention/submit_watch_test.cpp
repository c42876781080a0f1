#include "attention/submit_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attention {
namespace {

const std::string kEmptyComposer = "\u2022 Ready.\n\n\u203A Ask Codex to do anything\n\n  100% context left";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<SubmitWatch> arm(std::string_view prompt, std::string_view screen = kEmptyComposer) {
  return SubmitWatch::arm(bytes_of(prompt), screen, 777);
}

TEST(AttentionSubmitWatch, StripEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\tb\r\nc", "a b\n\nc"},
      {"\x1b[200~pasted\x1b[201~", "pasted"},
      {"\x1b[1;31mred\x1b[0m", "red"},
      {"\x1b]0;title\x07x", "x"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1b]0;t\x1bZy", "Zy"},  // an escape ends the command; the next character is text
      {"\x1b"
       "7keep",
       "keep"},
      {"\x1b[12;3", ""},  // a control sequence with no final character
      {"\x1b[unterminated", "nterminated"},
      {"\x1b]no end", ""},
      {"end\x1b", "end"},
      {"\x01\x7f\u0085\u00A0ok", "\u00A0ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(strip_escapes(text), expected) << text;
}

TEST(AttentionSubmitWatch, ComposerBlock) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {kEmptyComposer, "Ask Codex to do anything"},
      {"\u203A fix it \n  \n  ? for shortcuts\n\n", "fix it"},
      {"\u203A fix it\nstatus bar flush left", std::nullopt},
      {"just text", std::nullopt},
      {"", std::nullopt},
      {"\u203A", ""},  // the marker alone: an empty composer text
      {"\u203A\n  x\n>", std::nullopt},
  };
  for (const auto& [screen, expected] : cases) EXPECT_EQ(composer_block(screen), expected) << screen;
}

TEST(AttentionSubmitWatch, ArmsOnlyIntoAnEmptyComposer) {
  const auto watch = arm("fix the flaky test in ci.yml!");  // 29 characters
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->head, "fix the flaky test in ci.yml!");
  EXPECT_EQ(watch->armed_ms, 777u);
  EXPECT_FALSE(watch->long_prompt);

  EXPECT_EQ(arm(std::string(50, 'x'))->head, std::string(40, 'x'));
  EXPECT_EQ(arm("\x1b[200~\n\n  pasted prompt  \nmore\x1b[201~")->head, "pasted prompt");
  EXPECT_FALSE(arm("hello", "\u203A other text\n"));
  EXPECT_FALSE(arm("hello", "no composer here"));
  EXPECT_FALSE(arm(" \n\t\n "));  // nothing typed

  const auto long_one = arm(std::string(1'001, ' '));
  ASSERT_TRUE(long_one);
  EXPECT_TRUE(long_one->long_prompt);
  EXPECT_EQ(long_one->head, "");
  EXPECT_FALSE(arm(std::string(1'000, ' ')));
  EXPECT_EQ(arm("\x1b[200~" + std::string(999, 'y') + "\x1b[201~")->long_prompt, false);  // markers not counted
}

TEST(AttentionSubmitWatch, WhatEndsAWatch) {
  const SubmitWatch watch{"fix", 1'000, false};
  const auto changed = [](State state, Source source, std::uint64_t since) {
    return Event{event::StatusChanged{Status{state, std::nullopt, source, 60, since}}};
  };
  EXPECT_TRUE(ends_watch(watch, event::Prompt{std::nullopt}));
  EXPECT_TRUE(ends_watch(watch, changed(State::TurnDone, Source::Heuristic, 1'000)));
  EXPECT_TRUE(ends_watch(watch, changed(State::NeedsApproval, Source::Heuristic, 2'000)));
  EXPECT_TRUE(ends_watch(watch, changed(State::Running, Source::Hook, 1'500)));
  EXPECT_FALSE(ends_watch(watch, changed(State::Running, Source::Heuristic, 1'500)));
  EXPECT_FALSE(ends_watch(watch, changed(State::TurnDone, Source::Hook, 999)));  // older than the watch
  EXPECT_FALSE(ends_watch(watch, event::Bell{}));
  EXPECT_FALSE(ends_watch(watch, event::Session{"s"}));
}

TEST(AttentionSubmitWatch, MayResubmit) {
  const Status running{State::Running, std::nullopt, Source::Heuristic, 60, 0};
  const std::string kept = "\u2022 Ready.\n\n\u203A fix the flaky test\n\n  100% context left";
  struct Case {
    const char* name;
    std::string screen;
    Status status;
    std::string head;
    bool long_prompt;
    bool quiet;
    bool expected;
  };
  const Case cases[] = {
      {"kept in the composer", kept, running, "fix the flaky", false, true, true},
      {"not quiet", kept, running, "fix the flaky", false, false, false},
      {"needs approval", kept, {State::NeedsApproval, "x", Source::Heuristic, 60, 0}, "fix", false, true, false},
      {"running by hook", kept, {State::Running, std::nullopt, Source::Hook, 95, 0}, "fix", false, true, false},
      {"composer holds other text", kept, running, "refactor", false, true, false},
      {"head longer than the composer", kept, running, "fix the flaky test and more", false, true, false},
      {"composer empty again", kEmptyComposer, running, "Ask", false, true, false},
      {"codex at work", "\u2022 Working (3s \u2022 esc to interrupt)\n\n\u203A fix the flaky test", running, "fix",
       false, true, false},
      {"codex asks", "Do you want to proceed?\n\u203A fix the flaky test", running, "fix", false, true, false},
      {"long prompt shown as pasted", "\u203A [Pasted Content 1204 chars]", running, "", true, true, true},
      {"long prompt not shown as pasted", "\u203A something", running, "", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_resubmit(c.screen, c.status, c.head, c.long_prompt, c.quiet), c.expected) << c.name;
  }
}

TEST(AttentionSubmitWatch, WhenTheTickLooks) {
  const SubmitWatch watch{"fix", 10'000, false};
  EXPECT_EQ(check_watch(watch, 17'999, 0), WatchStep::Wait);
  EXPECT_EQ(check_watch(watch, 18'000, 15'000), WatchStep::Decide);
  EXPECT_EQ(check_watch(watch, 18'000, 15'001), WatchStep::Wait);  // output under 3 s ago
  EXPECT_EQ(check_watch(watch, 29'999, 29'000), WatchStep::Wait);
  EXPECT_EQ(check_watch(watch, 30'000, 29'000), WatchStep::GiveUp);
  EXPECT_EQ(check_watch(watch, 5, 0), WatchStep::Wait);  // clock behind the watch
}

}  // namespace
}  // namespace attention
