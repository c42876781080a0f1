/*
 * Checks the list's texts and order on hand-made census rows, without a running census or service.
 * `row` supplies a plain live row, and each test changes just the fields it is about. Durations
 * are measured against the fixed `kNow`, so no result depends on the real clock. The texts are
 * compared in full, since the separators and suffixes are part of what the user reads.
 */
#include <gtest/gtest.h>

#include "korvale-desktop/crew/census/running_row.h"

namespace korvale_desktop::crew::census {
namespace {

// Large enough that the longest duration tested, just under 51 hours, can be subtracted without
// going below zero.
constexpr std::uint64_t kNow = 1'000'000'000'000;

// A live row with no start, no layer, and a fixed source and peer. Tests that need those set them
// on the result.
Counted row(std::string agent, std::optional<std::string> title = std::nullopt,
            std::optional<std::string> canvas = std::nullopt, std::string label = "this computer") {
  return Counted{.started_ms = std::nullopt,
                 .place = place::Nowhere{},
                 .source = "daemon:1",
                 .peer = "w:c:1",
                 .label = std::move(label),
                 .agent = std::move(agent),
                 .canvas = std::move(canvas),
                 .title = std::move(title)};
}

TEST(RunningRow, KindsHaveTheirLabelsAndUnknownOnesShowThemselves) {
  // The last three cases have no entry in the table and come back unchanged. "Codex" is one of
  // them: lookup is case-sensitive, and it only happens to equal the label of "codex".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"shell", "Shell"},           {"claude_code", "Claude Code"}, {"codex", "Codex"},
      {"open_code", "OpenCode"},    {"grok", "Grok"},               {"antigravity", "Antigravity"},
      {"copilot_cli", "Copilot CLI"}, {"gemini_cli", "Gemini CLI"}, {"custom", "Custom agent"},
      {"my_tool", "my_tool"},       {"", ""},                       {"Codex", "Codex"},
  };
  for (const auto& [agent, label] : cases) EXPECT_EQ(kind_label(agent), label) << agent;
}

TEST(RunningRow, TextsOfALine) {
  struct Case {
    Counted row;
    RunningRow texts;
  };
  // Being remembered changes three things at once: the place gets its suffix, the Stop name
  // repeats that suffix, and `live` turns false.
  Counted remembered = row("codex", "Fixer", "Main", "box");
  remembered.remembered = true;
  // The same agent on Base and in a layer reads apart.
  Counted in_layer = row("claude_code", "A", "proj");
  in_layer.layer = "Fix login";
  // An empty layer name is not the same as no layer: it reads "in a layer", where the row without
  // one shows just the canvas.
  Counted layer_unread = row("claude_code", "A", "proj");
  layer_unread.layer = "";
  const Case cases[] = {
      {row("codex", "Fixer", "Main"),
       {"Fixer · Codex", "Main · this computer", "Stop Fixer (Codex), Main · this computer",
        "since before Korvale started", true}},
      {row("claude_code"),
       {"Claude Code", "Not on any canvas · this computer", "Stop Claude Code, Not on any canvas · this computer",
        "since before Korvale started", true}},
      {row("claude_code", "A", "proj"),
       {"A · Claude Code", "proj · this computer", "Stop A (Claude Code), proj · this computer",
        "since before Korvale started", true}},
      {in_layer,
       {"A · Claude Code", "proj, layer Fix login · this computer",
        "Stop A (Claude Code), proj, layer Fix login · this computer", "since before Korvale started", true}},
      {layer_unread,
       {"A · Claude Code", "proj, in a layer · this computer", "Stop A (Claude Code), proj, in a layer · this computer",
        "since before Korvale started", true}},
      {remembered,
       {"Fixer · Codex", "Main · box, as last seen", "Stop Fixer (Codex), Main · box, as last seen",
        "since before Korvale started", false}},
      // A node with an empty title still names it.
      {row("grok", ""), {" · Grok", "Not on any canvas · this computer",
                         "Stop  (Grok), Not on any canvas · this computer", "since before Korvale started", true}},
  };
  // RunningRow's defaulted comparison covers all its fields, so one check per case is enough.
  for (const auto& c : cases) EXPECT_EQ(running_row(c.row, kNow), c.texts) << c.texts.title;
}

TEST(RunningRow, DurationsCountWholeMinutesAndHours) {
  // The cases sit on both sides of each limit: 59'999 ms is still under a minute and 60'000 is
  // one. An hour plus 61 minutes is 121 minutes, so the minutes carry over into "2 h 1 min".
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "for under a minute"},
      {59'999, "for under a minute"},
      {60'000, "for 1 min"},
      {3'599'999, "for 59 min"},
      {3'600'000, "for 1 h 0 min"},
      {3'600'000 + 61 * 60'000, "for 2 h 1 min"},
      {50LL * 3'600'000 + 59 * 60'000 + 59'999, "for 50 h 59 min"},
      {-5'000, "for under a minute"},  // a start after now: a clock that moved back
  };
  for (const auto& [elapsed, text] : cases) {
    Counted r = row("codex");
    // The subtraction is done in signed numbers so that an elapsed time of -5'000 puts the start
    // five seconds after `kNow`.
    r.started_ms = static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) - elapsed);
    EXPECT_EQ(running_row(r, kNow).duration, text) << elapsed;
  }
}

TEST(RunningRow, TheListPutsCanvasesFirstThenSortsByCanvasMachineKindAndPeer) {
  // Leaves title and source alike in all rows, as neither takes part in the order.
  auto make = [](std::optional<std::string> canvas, std::string label, std::string agent, std::string peer) {
    Counted r = row(std::move(agent), std::nullopt, std::move(canvas), std::move(label));
    r.peer = std::move(peer);
    return r;
  };
  std::vector<Counted> rows{
      make(std::nullopt, "this computer", "codex", "x:1"),
      make("Beta", "this computer", "codex", "b:1"),
      make("Alpha", "this computer", "codex", "a:2"),
      make("Alpha", "this computer", "codex", "a:10"),
      make("Alpha", "this computer", "claude_code", "a:9"),
      make("Alpha", "box", "codex", "a:5"),
      make("Alph", "this computer", "codex", "p:1"),  // a prefix sorts first
      make("Zeta", "this computer", "codex", "z:1"),
      make("alpha", "this computer", "codex", "l:1"),  // byte order: lower case after upper
      make(std::nullopt, "box", "codex", "x:2"),
  };
  sort_for_list(rows);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.peer);
  // Each peer id names its row. Within "Alpha" the machine "box" comes first, then claude_code
  // before codex, then "a:10" before "a:2", because '1' sorts below '2' and ids are not read as
  // numbers. Rows without a canvas come last, again by machine.
  EXPECT_EQ(order, (std::vector<std::string>{"p:1", "a:5", "a:9", "a:10", "a:2", "b:1", "z:1", "l:1", "x:2", "x:1"}));

  // Equal rows keep the census's order.
  std::vector<Counted> same{make("A", "m", "codex", "p"), make("A", "m", "codex", "p")};
  // The source is not compared, so it can tell the two rows apart while they still tie.
  same[0].source = "first";
  same[1].source = "second";
  sort_for_list(same);
  EXPECT_EQ(same[0].source, "first");
}

}  // namespace
}  // namespace korvale_desktop::crew::census
