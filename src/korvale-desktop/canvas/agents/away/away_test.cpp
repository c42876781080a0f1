// What the away tick tells the user: the journal's lines and the
// while-you-were-away rows. A hub without a worker stands in for the host;
// the test reads what the view asks of it and answers for the host.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/away/journal_lines.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/attention_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::agents::away {
namespace {

namespace attention = host_wire::attention;
namespace cmd = app_core::command;
using namespace std::chrono_literals;
using attention::JournalEntry;
using attention::State;
using machines::terminal_hub::TerminalHub;

using Rig = korvale_desktop::testing::AttentionRig;

// ---- journal lines

TEST(JournalLines, EachStateIsWordedWithItsReason) {
  // No text means that the state gives no line at all, which is different from an empty one.
  struct Case {
    State state;
    std::optional<std::string> reason;
    std::optional<std::string> text;
  };
  // States worded without a reason still get one here ("x"), to show that it is ignored. An empty
  // reason and an absent one must read alike, so that no line ends in a bare colon such as
  // "failed: ".
  const Case cases[] = {
      {State::TurnDone, "x", "finished a turn"},
      {State::NeedsInput, "Which file?", "asked: Which file?"},
      {State::NeedsInput, "", "waited for input"},
      {State::NeedsInput, {}, "waited for input"},
      {State::NeedsApproval, "Allow edit?", "asked for approval: Allow edit?"},
      {State::NeedsApproval, {}, "asked for approval"},
      {State::Exited, "x", "exited"},
      {State::Failed, "exit 2", "failed: exit 2"},
      {State::Failed, "", "failed"},
      {State::Starting, "x", {}},
      {State::Running, {}, {}},
      {State::Idle, {}, {}},
      {State::Disconnected, "gone", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journal_text({.peer_id = "p", .state = c.state, .reason = c.reason}), c.text)
        << static_cast<int>(c.state) << " " << c.reason.value_or("(none)");
  }
}

// Matching goes by peer id and node kind together: the note's entry carries a valid peer id of
// this canvas and is still left out.
TEST(JournalLines, OnlyThisCanvasesTerminalsGiveLinesThroughTheOnePeerId) {
  Rig rig;
  const NodeId agent = rig.add("Agent", 0);
  const NodeId note = rig.add("Note", 600, model::NodeKind::MarkdownNote);
  const std::string key = rig.view->canvas_key();
  // Only the first and the last entry may give a line; the others fail on the canvas, the node
  // kind and the state, in that order. The last one spells its peer id by hand as canvas key,
  // colon and node number, so a change of that format in peer_id() shows up here.
  const std::vector<JournalEntry> entries{
      {.at_ms = 1, .peer_id = rig.view->peer_id(agent), .state = State::TurnDone},
      {.at_ms = 2, .peer_id = "other:canvas:" + std::to_string(agent.value), .state = State::Failed},
      {.at_ms = 3, .peer_id = rig.view->peer_id(note), .state = State::Exited},
      {.at_ms = 4, .peer_id = rig.view->peer_id(agent), .state = State::Running},
      {.at_ms = 5, .peer_id = key + ":" + std::to_string(agent.value), .state = State::Failed, .reason = "boom"},
  };
  const auto lines = rig.view->agents().approvals().recent_lines(entries);
  EXPECT_EQ(lines, (std::vector<RecentLine>{{"Agent", rig.view->name(), "finished a turn", 1},
                                            {"Agent", rig.view->name(), "failed: boom", 5}}));
}

// Ages are rounded down: 90 minutes read as "1 h ago" and 50 hours as "2 days ago". Hours run on
// past a day and give way to days at 48 h, so 172,799,999 ms is still "47 h ago". A moment of 0 is
// 10^12 ms old, which is 11574 whole days.
TEST(JournalLines, AgoWordsTheTimeGone) {
  constexpr std::uint64_t now = 1'000'000'000'000;
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {now, "just now"},
      {now - 59'000, "just now"},
      {now - 59'999, "just now"},
      {now - 60'000, "1 min ago"},
      {now - 61'000, "1 min ago"},
      {now - 3'599'999, "59 min ago"},
      {now - 90 * 60'000, "1 h ago"},
      {now - 25 * 3'600'000ull, "25 h ago"},
      {now - 172'799'999, "47 h ago"},
      {now - 48 * 3'600'000ull, "2 days ago"},
      {now - 50 * 3'600'000ull, "2 days ago"},
      {now + 5'000, "just now"},
      {0, "11574 days ago"},
  };
  for (const auto& [then, text] : cases) EXPECT_EQ(ago(then, now), text) << then;
  // This overload reads the real clock; the largest moment lies ahead of it whenever the test
  // runs, so the answer is fixed.
  EXPECT_EQ(ago(std::numeric_limits<std::uint64_t>::max()), "just now");
}

// ---- away state

constexpr std::uint64_t kT0 = 1'700'000'000'000;

TEST(AwayState, FiveMinutesAwayAsksTheJournalOnceSinceTheLastTick) {
  Rig rig;
  const auto start = Clock::now();
  rig.view->agents().away().tick_at(start, kT0);
  // The limit is exclusive, so a gap of exactly 299,999 ms asks nothing. The tick still moves the
  // last moment of presence, and the next absence counts from here and not from kT0.
  rig.view->agents().away().tick_at(start + 1s, kT0 + 299'999);
  EXPECT_TRUE(rig.journal_asks().empty()) << "299,999 ms is not away";

  // The gap is now 300,000 ms, one more than the limit.
  rig.view->agents().away().tick_at(start + 2s, kT0 + 299'999 + 300'000);
  // The asks stay in a local to the end of the test, which keeps the reply open: settle() gives up
  // a dropped request, and the next long gap would then ask again.
  auto asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].since_ms, kT0 + 299'999);
  // Another absence while the answer is awaited asks nothing more.
  rig.view->agents().away().tick_at(start + 3s, kT0 + 2'000'000);
  EXPECT_TRUE(rig.journal_asks().empty());

  // An inactive window does not tick: its time counts as absence.
  rig.view->set_window_active(false);
  rig.view->agents().away().tick_at(start + 4s, kT0 + 9'000'000);
  EXPECT_TRUE(rig.journal_asks().empty());
}

// No tick is called by hand after the window comes back, so the ask can come only from
// set_window_active(true). That path uses the real wall clock, which is why the first tick is put
// at a moment long past.
TEST(AwayState, ComingBackToTheWindowTicksAtOnce) {
  Rig rig;
  rig.view->agents().away().tick_at(Clock::now(), kT0);  // long before the wall clock's now
  rig.view->set_window_active(false);
  EXPECT_TRUE(rig.journal_asks().empty());
  rig.view->set_window_active(true);
  auto asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].since_ms, kT0);
}

// Follows one answer from the ask to the banner: a tick asks, the test replies, and the next tick
// settles the reply into rows, in the order of the document's nodes.
TEST(AwayState, TheAnswerBecomesRowsOfTheLastTenLinesWithRepeatsCollapsed) {
  Rig rig;
  const NodeId busy = rig.add("Busy", 0);
  const NodeId quiet = rig.add("Quiet", 600);
  const NodeId asker = rig.add("Asker", 1200);
  const auto start = Clock::now();
  rig.view->agents().away().tick_at(start, kT0);
  const std::uint64_t back = kT0 + 3'600'000;
  rig.view->agents().away().tick_at(start + 1s, back);
  auto asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);

  std::vector<JournalEntry> entries;
  // Twelve failures, one a minute from 12 minutes ago to 1 minute ago. Their reasons differ, so
  // none collapse, and the limit of ten lines drops "run 0" and "run 1"; the row then starts at
  // "run 2", 10 minutes ago.
  for (int i = 0; i < 12; ++i) {
    entries.push_back({.at_ms = back - 60'000 * static_cast<std::uint64_t>(12 - i),
                       .peer_id = rig.view->peer_id(busy),
                       .state = State::Failed,
                       .reason = "run " + std::to_string(i)});
  }
  // Three equal requests, 3, 2 and 1 seconds ago. Repeats are compared by the words after the age,
  // and only with the line before, so just the first one stays.
  for (int i = 0; i < 3; ++i) {
    entries.push_back({.at_ms = back - 1000 * static_cast<std::uint64_t>(3 - i),
                       .peer_id = rig.view->peer_id(asker),
                       .state = State::NeedsApproval,
                       .reason = "Allow?"});
  }
  // This entry is older than those before it, and older than the absence itself (90 minutes
  // against 60). It still comes last in the row: settling neither sorts the host's entries nor
  // filters them by time.
  entries.push_back({.at_ms = back - 5'400'000, .peer_id = rig.view->peer_id(asker), .state = State::Exited});
  entries.push_back({.at_ms = back, .peer_id = rig.view->peer_id(quiet), .state = State::Running});
  ASSERT_TRUE(asks[0].reply.send(entries));
  // The wall-clock time is again the moment of return, as the ages in the lines are counted from
  // the tick that settles the answer.
  rig.view->agents().away().tick_at(start + 2s, back);

  ASSERT_TRUE(rig.view->agents().away().record());
  const auto& record = *rig.view->agents().away().record();
  EXPECT_EQ(record.since_ms, kT0);
  ASSERT_EQ(record.entries.size(), 2u) << "a terminal without lines has no row";
  EXPECT_EQ(record.entries[0].name, "Busy");
  ASSERT_EQ(record.entries[0].lines.size(), 10u);
  EXPECT_EQ(record.entries[0].lines.front(), "10 min ago · failed: run 2");
  EXPECT_EQ(record.entries[0].lines.back(), "1 min ago · failed: run 11");
  EXPECT_EQ(record.entries[1].name, "Asker");
  EXPECT_EQ(record.entries[1].lines, (std::vector<std::string>{"just now · asked for approval: Allow?", "1 h ago · exited"}));

  // A later absence in which nothing was recorded leaves the banner; a
  // failed answer too.
  rig.view->agents().away().tick_at(start + 3s, back + 600'000);
  asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);
  ASSERT_TRUE(asks[0].reply.send(std::vector<JournalEntry>{}));
  rig.view->agents().away().tick_at(start + 4s, back + 600'001);
  EXPECT_EQ(rig.view->agents().away().record(), record);
  rig.view->agents().away().tick_at(start + 5s, back + 1'200'000);
  asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);
  // An error arrives as an answer without entries to read; settle() clears the request and returns
  // before it builds a record.
  ASSERT_TRUE(asks[0].reply.send(std::unexpected("the host is not connected")));
  rig.view->agents().away().tick_at(start + 6s, back + 1'200'001);
  EXPECT_EQ(rig.view->agents().away().record(), record);

  rig.view->agents().away().dismiss();
  EXPECT_EQ(rig.view->agents().away().record(), std::nullopt);
}

// The reply is held open and never sent, so that the deadline ends the wait and not a dropped
// request.
TEST(AwayState, NoAnswerWithinThirtySecondsShowsNothingAndFreesTheRequest) {
  Rig rig;
  rig.add("Agent", 0);
  const auto start = Clock::now();
  rig.view->agents().away().tick_at(start, kT0);
  rig.view->agents().away().tick_at(start + 1s, kT0 + 400'000);
  auto asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);
  // Asked at 1 s with a limit of 30 s, the request ends at exactly 31 s, since it is kept only
  // before its deadline. The wall clock moves just 30,000 ms, too little for this tick to ask
  // again.
  rig.view->agents().away().tick_at(start + 31s, kT0 + 430'000);
  EXPECT_EQ(rig.view->agents().away().record(), std::nullopt);
  // The request is no longer pending: the next absence asks again.
  rig.view->agents().away().tick_at(start + 32s, kT0 + 900'000);
  EXPECT_EQ(rig.journal_asks().size(), 1u);
}

// The first tick writes at once, because a last write of 0 lies far more than a minute back. After
// that the gap must exceed 59,999 ms: the tick at 59,999 leaves the file alone and the one at
// 60,000 writes.
TEST(AwayState, LastActiveCarriesPresenceAcrossRuns) {
  Rig rig;
  const auto file = rig.temp / "state" / "last-active";
  const auto start = Clock::now();
  rig.view->agents().away().tick_at(start, kT0);
  EXPECT_EQ(test_support::read_text(file), std::to_string(kT0));
  rig.view->agents().away().tick_at(start + 1s, kT0 + 59'999);
  EXPECT_EQ(test_support::read_text(file), std::to_string(kT0)) << "written at most once a minute";
  rig.view->agents().away().tick_at(start + 2s, kT0 + 60'000);
  EXPECT_EQ(test_support::read_text(file), std::to_string(kT0 + 60'000));

  // A canvas opened after an hour asks for the journal since that moment
  // at its first tick; what is not a number counts as nothing.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {" +1700000000000\n", kT0},
      {"1700000000000", kT0},
      {"-5", std::nullopt},
      {"17e3", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  // One view plays all the runs: loading the file again overwrites the last tick that the previous
  // case left behind. The twenty nines are all digits but do not fit 64 bits, so they count as
  // nothing too.
  for (const auto& [text, since] : cases) {
    test_support::write_file(file, text);
    rig.view->agents().away().load_last_active();
    rig.drain();
    rig.view->agents().away().tick_at(start + 3s, kT0 + 3'600'000);
    auto asks = rig.journal_asks();
    if (since) {
      ASSERT_EQ(asks.size(), 1u) << text;
      EXPECT_EQ(asks[0].since_ms, *since);
      // The request must be answered and settled within its own case; left pending, it would keep
      // the next case from asking.
      ASSERT_TRUE(asks[0].reply.send(std::vector<JournalEntry>{}));
      rig.view->agents().away().tick_at(start + 4s, kT0 + 3'600'001);
    } else {
      // Unreadable text loads as 0, which stands for no earlier presence, so the hour's gap is not
      // measured at all.
      EXPECT_TRUE(asks.empty()) << text;
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::away
