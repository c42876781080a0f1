/*
 * Checks how World::windows_in cuts one agent's recorded prompts, task events, turns and closes
 * into task windows. The tests fill a World by hand, run it through the windows helper and mostly
 * compare whole windows, so a wrong key, start, end or end reason fails as surely as a missing
 * window. The expected lists are in order of start, whatever order the input was given in. An
 * expected window with no end is one that nothing in that World closes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::Prompt;
using facts::PromptKind;
using facts::TaskEvent;
using facts::TaskEventKind;
using facts::Turn;
using facts::TurnEnd;

// One minute in the milliseconds that all times here use. Direct keys carry the start in this
// unit, so a conversation opened at 45 * kMin has a key ending in 2700000.
constexpr int64_t kMin = 60'000;
const std::string kPeer = "ws:c:1";
// Expected bridge keys are this layer, a slash and the task id, as in ws:c@base/a.
const std::string kLayer = "ws:c@base";

// The typed flag keeps its default here, so a delivery made this way is expected as
// TaskBy::Delivered; typed_in sets the flag.
TaskEvent to_peer(std::string task_id, TaskEventKind kind, int64_t at, std::string recipient = kPeer) {
  return TaskEvent{.host = "h",
                   .layer_key = kLayer,
                   .task_id = std::move(task_id),
                   .event = kind,
                   .at_ms = at,
                   .sender = "ws:c:9",
                   .recipient = std::move(recipient)};
}

// Leaving out the task id suits direct prompts. A Task or Result prompt without one opens no
// window.
Prompt prompt(PromptKind kind, int64_t at, std::optional<std::string> task_id = std::nullopt,
              std::string peer = kPeer) {
  return Prompt{std::move(peer), at, kind, std::move(task_id)};
}

std::vector<TaskWindow> windows(const World& w, const std::string& peer = kPeer) {
  return w.windows_in(w.index(), peer);
}

// Leave out end and end_by together for a window that is still open; windows_in sets both or
// neither.
TaskWindow window(std::optional<std::string> key, TaskKind kind, TaskBy by, int64_t start,
                  std::optional<int64_t> end = std::nullopt, std::optional<WindowEnd> end_by = std::nullopt,
                  std::string peer = kPeer) {
  return TaskWindow{std::move(peer), std::move(key), kind, by, start, end, end_by};
}

// The prompt and the turn carry the malformed id themselves, so the empty result comes from the id
// being refused and not from a lack of data for it.
TEST(TaskWindows, AMalformedPeerIdHasNone) {
  World w;
  w.prompts = {prompt(PromptKind::Direct, 0, std::nullopt, "ws::1")};
  w.turns = {Turn{"ws::1", 0, 10, TurnEnd::Done}};
  EXPECT_TRUE(windows(w, "ws::1").empty());
}

// Task prompts are gathered before deliveries and the sort is stable, so a stays ahead of b at
// 100. The next start then ends a at 100, the moment it began. A window does not cover its own
// end, so time 100 belongs to b alone. The Created event is there to let the prompt's task id
// resolve to a key.
TEST(TaskWindows, EqualStartsLeaveTheFirstEmptyAndTheLaterCovering) {
  World w;
  w.task_events = {to_peer("a", TaskEventKind::Created, 0), to_peer("b", TaskEventKind::Delivered, 100)};
  w.prompts = {prompt(PromptKind::Task, 100, "a")};
  const auto got = windows(w);
  const std::vector<TaskWindow> want = {
      window("ws:c@base/a", TaskKind::Bridge, TaskBy::Hook, 100, 100, WindowEnd::Next),
      window("ws:c@base/b", TaskKind::Bridge, TaskBy::Delivered, 100),
  };
  EXPECT_EQ(got, want);
  EXPECT_FALSE(got[0].covers(100));
  EXPECT_TRUE(got[1].covers(100));
}

// The closes are listed latest first on purpose: 7000 has to win over 9000. For a, the next start
// at 5000 comes before either close, so the reason is Next.
TEST(TaskWindows, ABridgeWindowEndsAtTheNextStartOrTheCloseNotBefore) {
  World w;
  w.task_events = {to_peer("a", TaskEventKind::Delivered, 1000), to_peer("b", TaskEventKind::Delivered, 5000)};
  w.closes = {{kPeer, 9000, std::nullopt}, {kPeer, 7000, std::nullopt}};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{
                            window("ws:c@base/a", TaskKind::Bridge, TaskBy::Delivered, 1000, 5000, WindowEnd::Next),
                            window("ws:c@base/b", TaskKind::Bridge, TaskBy::Delivered, 5000, 7000, WindowEnd::Closed),
                        }));

  // A close before a window's start is not its end.
  w.closes = {{kPeer, 500, std::nullopt}};
  EXPECT_EQ(windows(w)[1], window("ws:c@base/b", TaskKind::Bridge, TaskBy::Delivered, 5000));
}

// The result at 500 precedes the start at 1000 and is skipped. The one at 3000 settles the end, so
// the one at 4000 has no effect.
TEST(TaskWindows, TheFirstResultAfterTheStartEndsTheWindowWithItsTurn) {
  World w;
  w.task_events = {to_peer("a", TaskEventKind::Result, 500), to_peer("a", TaskEventKind::Delivered, 1000),
                   to_peer("a", TaskEventKind::Result, 3000), to_peer("a", TaskEventKind::Result, 4000)};
  w.turns = {Turn{kPeer, 3000, 3500, TurnEnd::Done}, Turn{kPeer, 2000, 3000, TurnEnd::Done}};
  // The result at 3000 lies in both turns (bounds included); the first by
  // start, 2000-3000, ends the window.
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{window("ws:c@base/a", TaskKind::Bridge, TaskBy::Delivered, 1000, 3000,
                                                        WindowEnd::Result)}));
  // Outside every turn the result's own time ends it.
  w.turns.clear();
  EXPECT_EQ(windows(w)[0].end, 3000);
}

// The prompt for a replaces its delivery: the window starts at 1000, not 900. Deliveries of b are
// not merged, so the second one ends the first one's window at 3000 and opens another with the
// same key.
TEST(TaskWindows, APromptedTaskOpensOneWindowAndEachUnpromptedDeliveryOne) {
  World w;
  w.task_events = {to_peer("a", TaskEventKind::Delivered, 900), to_peer("b", TaskEventKind::Delivered, 2000),
                   to_peer("b", TaskEventKind::Delivered, 3000)};
  w.prompts = {prompt(PromptKind::Task, 1000, "a")};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{
                            window("ws:c@base/a", TaskKind::Bridge, TaskBy::Hook, 1000, 2000, WindowEnd::Next),
                            window("ws:c@base/b", TaskKind::Bridge, TaskBy::Delivered, 2000, 3000, WindowEnd::Next),
                            window("ws:c@base/b", TaskKind::Bridge, TaskBy::Delivered, 3000),
                        }));
}

// An id that resolves to nothing still marks the start of bridge work, so it gets a window with no
// key. The prompt at 2000 has no id at all and is passed over; had it counted as a start, the
// first window would end there.
TEST(TaskWindows, AnUnresolvableTaskPromptOpensAWindowWithoutAKey) {
  World w;
  w.prompts = {prompt(PromptKind::Task, 1000, "nowhere"), prompt(PromptKind::Task, 2000)};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{window(std::nullopt, TaskKind::Bridge, TaskBy::Hook, 1000)}));
}

// At minute 10 the last activity is the turn end at 5, a gap of 5, so the conversation goes on. At
// minute 45 it is the turn end at 12, a gap of 33, so a new one opens. The first window ends at
// 12, when the quiet began, and not at 45.
TEST(TaskWindows, DirectPromptsSplitAfterMoreThanThirtyQuietMinutes) {
  World w;
  w.prompts = {prompt(PromptKind::Direct, 0), prompt(PromptKind::Direct, 10 * kMin),
               prompt(PromptKind::Direct, 45 * kMin)};
  w.turns = {Turn{kPeer, 0, 5 * kMin, TurnEnd::Done}, Turn{kPeer, 10 * kMin, 12 * kMin, TurnEnd::Done}};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{
                            window("direct:ws:c:1:0", TaskKind::Direct, TaskBy::Hook, 0, 12 * kMin, WindowEnd::Idle),
                            window("direct:ws:c:1:2700000", TaskKind::Direct, TaskBy::Hook, 45 * kMin),
                        }));
}

// The gap runs from the turn end at minute 5 to the prompt at 35, which is 30 exactly. The
// comparison is strict, so the prompt neither ends the window nor opens another.
TEST(TaskWindows, ExactlyThirtyQuietMinutesKeepTheConversation) {
  World w;
  w.prompts = {prompt(PromptKind::Direct, 0), prompt(PromptKind::Direct, 35 * kMin)};
  w.turns = {Turn{kPeer, 0, 5 * kMin, TurnEnd::Done}};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{window("direct:ws:c:1:0", TaskKind::Direct, TaskBy::Hook, 0)}));
}

// With no turn to count as activity, the latest activity is the start itself, so the first window
// is empty: 0 to 0.
TEST(TaskWindows, WithoutTurnsAQuietConversationEndsAtItsOwnStart) {
  World w;
  w.prompts = {prompt(PromptKind::Direct, 0), prompt(PromptKind::Direct, 31 * kMin)};
  const auto got = windows(w);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], window("direct:ws:c:1:0", TaskKind::Direct, TaskBy::Hook, 0, 0, WindowEnd::Idle));
  EXPECT_EQ(got[1].start, 31 * kMin);
}

// The prompts are only 4 minutes apart, well within the idle gap, so it is the delivery between
// them that splits the conversation. The second prompt comes 2 minutes after the delivery, too
// late to be taken as the task's own.
TEST(TaskWindows, ABridgeTaskInBetweenStartsANewConversationAtOnce) {
  World w;
  w.task_events = {to_peer("a", TaskEventKind::Delivered, 2 * kMin)};
  w.prompts = {prompt(PromptKind::Direct, 0), prompt(PromptKind::Direct, 4 * kMin)};
  EXPECT_EQ(windows(w),
            (std::vector<TaskWindow>{
                window("direct:ws:c:1:0", TaskKind::Direct, TaskBy::Hook, 0, 2 * kMin, WindowEnd::Next),
                window("ws:c@base/a", TaskKind::Bridge, TaskBy::Delivered, 2 * kMin, 4 * kMin, WindowEnd::Next),
                window("direct:ws:c:1:240000", TaskKind::Direct, TaskBy::Hook, 4 * kMin),
            }));
}

TaskEvent typed_in(std::string task_id, int64_t at) {
  TaskEvent e = to_peer(std::move(task_id), TaskEventKind::Delivered, at);
  e.typed = true;
  return e;
}

// A task the bridge typed in starts exactly then; one only known delivered
// (taken with `korvale next`, or told by an older host) starts about then.
TEST(TaskWindows, ATypedTaskStartsWhenItWasTypedIn) {
  // No prompts are given, so neither delivery can be matched to one and both start at their own
  // times. Only the typed flag tells them apart.
  World w;
  w.task_events = {typed_in("a", 1000), to_peer("b", TaskEventKind::Delivered, 5000)};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{
                            window("ws:c@base/a", TaskKind::Bridge, TaskBy::Typed, 1000, 5000, WindowEnd::Next),
                            window("ws:c@base/b", TaskKind::Bridge, TaskBy::Delivered, 5000),
                        }));
}

// The program reported the task in words of its own, which read as a
// person's prompt: the first prompt after the delivery, before any turn
// ended, is the task's: it starts the task, exactly, and opens no
// conversation, whether the host said the bridge typed it in or (an older
// host) did not. A prompt the program queued behind a turn that was still
// running when the task went in is a person's.
TEST(TaskWindows, TheFirstPromptAfterADeliveryIsThatTask) {
  // All cases share a delivery at 1000, a direct prompt at 1300 and a result at 3500; only the
  // typed flag and the turns differ. In the first two the prompt becomes the task's start, and the
  // result ends it at 4000 with the turn around it. In the last, the turn ending at 1200 lies
  // between delivery and prompt, so the task keeps its start at 1000 and the prompt opens a
  // conversation.
  struct Case {
    std::string name;
    bool typed;
    std::vector<Turn> turns;
    std::vector<TaskWindow> want;
  };
  const std::vector<Case> cases = {
      {"typed in, its own turn after it",
       true,
       {Turn{kPeer, 1300, 4000, TurnEnd::Done}},
       {window("ws:c@base/a", TaskKind::Bridge, TaskBy::Hook, 1300, 4000, WindowEnd::Result)}},
      {"told delivered by an older host",
       false,
       {Turn{kPeer, 1300, 4000, TurnEnd::Done}},
       {window("ws:c@base/a", TaskKind::Bridge, TaskBy::Hook, 1300, 4000, WindowEnd::Result)}},
      {"typed into a running turn, which ended first",
       true,
       {Turn{kPeer, 0, 1200, TurnEnd::Done}, Turn{kPeer, 1300, 4000, TurnEnd::Done}},
       {window("ws:c@base/a", TaskKind::Bridge, TaskBy::Typed, 1000, 1300, WindowEnd::Next),
        window("direct:ws:c:1:1300", TaskKind::Direct, TaskBy::Hook, 1300)}},
  };
  for (const auto& c : cases) {
    World w;
    TaskEvent delivered = to_peer("a", TaskEventKind::Delivered, 1000);
    delivered.typed = c.typed;
    w.task_events = {delivered, to_peer("a", TaskEventKind::Result, 3500)};
    w.prompts = {prompt(PromptKind::Direct, 1300)};
    w.turns = c.turns;
    EXPECT_EQ(windows(w), c.want) << c.name;
  }

  // A prompt a minute after the delivery is a person's.
  {
    World late;
    late.task_events = {typed_in("a", 1000)};
    // The limit is inclusive, so this is the first millisecond past it. There are no turns, which
    // leaves the time limit alone to decide.
    late.prompts = {prompt(PromptKind::Direct, 1000 + kTakenWithinMs + 1)};
    EXPECT_EQ(windows(late).size(), 2u);
    EXPECT_EQ(windows(late)[1].kind, TaskKind::Direct);
  }

  // After the task's turn ended, a prompt is a person's again; one prompt
  // is never two tasks'.
  World w;
  // Both deliveries have 1300 as their first prompt. Events are handled in their listed order, so
  // a takes it and b falls back to its typed time of 1100, which puts b first in the result. The
  // prompt at 9000 opens a conversation because the taken one opened none.
  w.task_events = {typed_in("a", 1000), typed_in("b", 1100)};
  w.prompts = {prompt(PromptKind::Direct, 1300), prompt(PromptKind::Direct, 9000)};
  w.turns = {Turn{kPeer, 1300, 4000, TurnEnd::Done}};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{
                            window("ws:c@base/b", TaskKind::Bridge, TaskBy::Typed, 1100, 1300, WindowEnd::Next),
                            window("ws:c@base/a", TaskKind::Bridge, TaskBy::Hook, 1300, 9000, WindowEnd::Next),
                            window("direct:ws:c:1:9000", TaskKind::Direct, TaskBy::Hook, 9000),
                        }));
}

// The delegating terminal reads a delegated task's result; that time goes
// back to what it delegated from.
TEST(TaskWindows, AResultPromptOutsideAllWindowsReturnsToTheDelegatingWork) {
  // Task t was created at minute 2, inside the first conversation, so reading its result at 60
  // goes back to that key. The task lone was created at 200, when no window was running, so its
  // result prompt adds nothing. The Result prompt at 60 also shows the conversation to be idle
  // since 5: later prompts of other kinds count for that too.
  World w;
  w.prompts = {prompt(PromptKind::Direct, 0), prompt(PromptKind::Result, 60 * kMin, "t"),
               prompt(PromptKind::Result, 70 * kMin, "lone"), prompt(PromptKind::Result, 61 * kMin, "t")};
  w.turns = {Turn{kPeer, 0, 5 * kMin, TurnEnd::Done}, Turn{kPeer, 60 * kMin, 62 * kMin, TurnEnd::Done}};
  w.task_events = {to_peer("t", TaskEventKind::Created, 2 * kMin, "ws:c:2"),
                   to_peer("lone", TaskEventKind::Created, 200 * kMin, "ws:c:2")};
  EXPECT_EQ(windows(w),
            (std::vector<TaskWindow>{
                window("direct:ws:c:1:0", TaskKind::Direct, TaskBy::Hook, 0, 5 * kMin, WindowEnd::Idle),
                // The prompt at 61 lies inside this window and adds nothing.
                window("direct:ws:c:1:0", TaskKind::Direct, TaskBy::Hook, 60 * kMin, 62 * kMin, WindowEnd::Result),
            }));
}

// The result at minute 10 has closed outer before t's result is read at 20, so a second window
// with the same key is added. Its kind follows from the parent key, which does not begin with
// direct:.
TEST(TaskWindows, AResultWindowOfABridgeParentIsABridgeWindow) {
  World w;
  w.task_events = {to_peer("outer", TaskEventKind::Result, 10 * kMin),
                   to_peer("t", TaskEventKind::Created, 2 * kMin, "ws:c:2")};
  w.prompts = {prompt(PromptKind::Task, 0, "outer"), prompt(PromptKind::Result, 20 * kMin, "t")};
  EXPECT_EQ(windows(w), (std::vector<TaskWindow>{
                            window("ws:c@base/outer", TaskKind::Bridge, TaskBy::Hook, 0, 10 * kMin, WindowEnd::Result),
                            // No turn after the prompt: open.
                            window("ws:c@base/outer", TaskKind::Bridge, TaskBy::Hook, 20 * kMin),
                        }));
}

}  // namespace
}  // namespace usage_stats::attribute
