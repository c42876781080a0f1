/*
 * Checks the records World::tasks() derives from plain facts: task events, turns, prompts and
 * terminal closings. Tests fill those lists of a World by hand, call tasks() and look records up
 * by key, so no store or clock is involved. The helpers build events that the boss terminal sends
 * to the worker terminal, and tests change single fields where a case needs another layer, sender
 * or recipient. The order of the lists is part of the input: several rules pick the first or last
 * fact stored, whatever its time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::PromptKind;
using facts::TaskEvent;
using facts::TaskEventKind;
using facts::TaskState;
using facts::Turn;
using facts::TurnEnd;

constexpr int64_t kMin = 60'000;
// Task keys are this text, "/" and the task id, hence "ws:c@base/t" below. The two terminals are
// spelt without a layer, which puts them on the same base layer: the layer key of "ws:c:1" is
// "ws:c@base".
const std::string kLayer = "ws:c@base";
const std::string kBoss = "ws:c:1";
const std::string kWorker = "ws:c:2";

// State, parent, rework, replacement and forwarding fields stay at their defaults, so a test that
// depends on one of them sets it on the returned value.
TaskEvent ev(std::string task_id, TaskEventKind kind, int64_t at) {
  return TaskEvent{.host = "h",
                   .layer_key = kLayer,
                   .task_id = std::move(task_id),
                   .event = kind,
                   .at_ms = at,
                   .sender = kBoss,
                   .recipient = kWorker};
}

TaskEvent with_state(TaskEvent e, TaskState state) {
  e.state = state;
  return e;
}

// The state is Failed as well, as the code under test must look at `lost` first: by its state
// alone such a result would give the status Failed, not Interrupted or Abandoned.
TaskEvent lost(TaskEvent e, facts::TaskLost why) {
  e.state = TaskState::Failed;
  e.lost = why;
  return e;
}

// Returns a copy, so callers may pass the temporary map from w.tasks() and keep the record. A
// missing key fails the test but yields a default record, which lets the remaining checks run
// instead of reading past the map's end.
TaskInfo task(const std::map<std::string, TaskInfo>& tasks, const std::string& key) {
  const auto it = tasks.find(key);
  EXPECT_NE(it, tasks.end()) << key;
  return it == tasks.end() ? TaskInfo{} : it->second;
}

TEST(TaskRecords, ABridgeTaskFromItsEventsAndItsFirstWindow) {
  World w;
  w.task_events = {ev("t", TaskEventKind::Created, 1 * kMin), ev("t", TaskEventKind::Delivered, 2 * kMin),
                   with_state(ev("t", TaskEventKind::Result, 9 * kMin), TaskState::Done)};
  // This turn is still under way when the result comes at minute 9, and the expected end is the
  // turn's, minute 10. The end of the task's window goes first; status_of() takes the result's
  // time only when no end is set yet.
  w.turns = {Turn{kWorker, 8 * kMin, 10 * kMin, TurnEnd::Done}};
  const auto tasks = w.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  const TaskInfo want{.task_key = "ws:c@base/t",
                      .kind = TaskKind::Bridge,
                      .status = TaskStatus::Done,
                      .recipient_peer = kWorker,
                      .sender_peer = kBoss,
                      .created_ms = 1 * kMin,
                      .delivered_ms = 2 * kMin,
                      .started_ms = 2 * kMin,
                      .start_by = TaskBy::Delivered,
                      .ended_ms = 10 * kMin};
  EXPECT_EQ(task(tasks, "ws:c@base/t"), want);
}

TEST(TaskRecords, AForwardedTaskIsOneRecordKeyedByItsOrigin) {
  World w;
  TaskEvent origin = ev("t", TaskEventKind::Created, 1);
  origin.host = "home";
  origin.layer_key = "ws:c@fix";
  origin.forwarded_to = "far";
  TaskEvent far = ev("t", TaskEventKind::Result, 5);
  far.host = "far";
  far.layer_key = "other:d@base";
  far.forwarded_from = "home";
  far.parent = "p";
  far.rework_of = "r";
  w.task_events = {origin, far};
  const auto tasks = w.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  // Both events fall under the origin's key. The far event names its parent and rework as bare
  // ids, which are put on the layer of that key: "p" becomes "ws:c@fix/p", not "other:d@base/p".
  const TaskInfo t = task(tasks, "ws:c@fix/t");
  EXPECT_EQ(t.parent_key, "ws:c@fix/p");
  EXPECT_EQ(t.rework_of_key, "ws:c@fix/r");
  EXPECT_EQ(t.status, TaskStatus::Done);
}

TEST(TaskRecords, TheLastCreatedStoredAndTheFirstDeliveredStoredCount) {
  World w;
  w.task_events = {ev("t", TaskEventKind::Created, 500), ev("t", TaskEventKind::Delivered, 900),
                   ev("t", TaskEventKind::Created, 100), ev("t", TaskEventKind::Delivered, 700)};
  const TaskInfo t = task(w.tasks(), "ws:c@base/t");
  // Storage order decides, not time. Each Created event overwrites the creation time, so 100
  // replaces 500; the delivery time is set once, so 900 stays although 700 is earlier.
  EXPECT_EQ(t.created_ms, 100);
  EXPECT_EQ(t.delivered_ms, 900);
}

TEST(TaskRecords, ParentsNamedByAnyEventOrFoundInTheSendersWindows) {
  World w;
  // The Created event of "named" has no parent, so the first event that carries one, this one,
  // sets it; "p2" comes too late to change it.
  TaskEvent names_parent = ev("named", TaskEventKind::Result, 50);
  names_parent.parent = "p1";
  TaskEvent other_parent = ev("named", TaskEventKind::Result, 60);
  other_parent.parent = "p2";
  // The boss works on "outer" (delivered to it) and creates "inner" then.
  TaskEvent outer = ev("outer", TaskEventKind::Delivered, 1000);
  outer.sender = "ws:c:0";
  outer.recipient = kBoss;
  // "self" is created by the terminal it is delivered to, inside its own
  // window: a task is never its own parent.
  TaskEvent self_delivered = ev("self", TaskEventKind::Delivered, 3000);
  self_delivered.recipient = kBoss;
  TaskEvent self_created = ev("self", TaskEventKind::Created, 3500);
  self_created.recipient = kBoss;
  // On the boss's terminal "outer" begins at 1000 and "self" at 3000. The creation of "inner" at
  // 2000 falls into the first, which makes "outer" its parent; the creation of "self" at 3500
  // falls into its own window, and tasks() drops a parent equal to the key.
  w.task_events = {ev("named", TaskEventKind::Created, 10),   names_parent,   other_parent, outer,
                   ev("inner", TaskEventKind::Created, 2000), self_delivered, self_created};
  const auto tasks = w.tasks();
  EXPECT_EQ(task(tasks, "ws:c@base/named").parent_key, "ws:c@base/p1");
  EXPECT_EQ(task(tasks, "ws:c@base/inner").parent_key, "ws:c@base/outer");
  EXPECT_EQ(task(tasks, "ws:c@base/self").parent_key, std::nullopt);
  EXPECT_EQ(task(tasks, "ws:c@base/outer").parent_key, std::nullopt);  // its sender has no windows
}

TEST(TaskRecords, AReplacedTaskIsSupersededWhateverItsEventsSay) {
  World w;
  TaskEvent b = ev("b", TaskEventKind::Created, 20);
  b.replaces = "a";
  TaskEvent c1 = ev("c", TaskEventKind::Created, 30);
  c1.replaces = "a";
  TaskEvent ghost = ev("d", TaskEventKind::Created, 40);
  ghost.replaces = "never-created";
  w.task_events = {ev("a", TaskEventKind::Created, 10),
                   with_state(ev("a", TaskEventKind::Result, 15), TaskState::Done),
                   b,
                   c1,
                   ev("b", TaskEventKind::Expired, 50),
                   ghost,
                   ev("e", TaskEventKind::Created, 60),
                   ev("e", TaskEventKind::Replaced, 70)};
  const auto tasks = w.tasks();
  EXPECT_EQ(tasks.size(), 5u);  // the unknown replaced task gets no record
  // A replacement is looked for before any result, so the Done result at 15 gives neither the
  // status nor an end time.
  const TaskInfo a = task(tasks, "ws:c@base/a");
  EXPECT_EQ(a.status, TaskStatus::Superseded);
  EXPECT_EQ(a.superseded_by_key, "ws:c@base/c");  // the last replacing event stored
  EXPECT_EQ(a.ended_ms, std::nullopt);            // no window; the result does not end it
  // Replacing another task does not shield "b": nothing replaced it, so its own Expired event
  // decides.
  EXPECT_EQ(task(tasks, "ws:c@base/b").status, TaskStatus::Failed);
  const TaskInfo e = task(tasks, "ws:c@base/e");
  // A Replaced event is enough for the status, but the successor's key can only come from an event
  // whose `replaces` names this task, and none names "e".
  EXPECT_EQ(e.status, TaskStatus::Superseded);
  EXPECT_EQ(e.superseded_by_key, std::nullopt);
}

TEST(TaskRecords, StatusFromEventsInTheirOrderOfStrength) {
  struct Case {
    std::string name;
    std::vector<TaskEvent> events;
    TaskStatus status;
    // These cases have no window to take an end from, so only a result gives one, at its own time;
    // the others expect none.
    std::optional<int64_t> ended = std::nullopt;
  };
  // Results are searched from the back of the events in time order. Stored as 30 then 10, they are
  // read as 10, 30, and Done at 30 wins; at equal times storage order holds, so the later stored
  // Failed wins. Apart from lost results, only the state Failed makes a result failed, which
  // leaves a cancelled one Done. Without a result, Expired is asked for before Cancelled, whatever
  // their times.
  const std::vector<Case> cases = {
      {"failed result", {with_state(ev("t", TaskEventKind::Result, 10), TaskState::Failed)}, TaskStatus::Failed, 10},
      {"a later result decides",
       {with_state(ev("t", TaskEventKind::Result, 30), TaskState::Done),
        with_state(ev("t", TaskEventKind::Result, 10), TaskState::Failed)},
       TaskStatus::Done,
       30},
      {"equal times: the later stored",
       {with_state(ev("t", TaskEventKind::Result, 10), TaskState::Done),
        with_state(ev("t", TaskEventKind::Result, 10), TaskState::Failed)},
       TaskStatus::Failed,
       10},
      {"a cancelled result is done",
       {with_state(ev("t", TaskEventKind::Result, 10), TaskState::Cancelled)},
       TaskStatus::Done,
       10},
      {"expired beats cancelled",
       {ev("t", TaskEventKind::Cancelled, 5), ev("t", TaskEventKind::Expired, 6)},
       TaskStatus::Failed},
      {"cancelled", {ev("t", TaskEventKind::Cancelled, 5)}, TaskStatus::Abandoned},
      {"session ended", {ev("t", TaskEventKind::SessionEnded, 5)}, TaskStatus::Abandoned},
      {"only created: nobody works on it", {ev("t", TaskEventKind::Created, 5)}, TaskStatus::Open},
      {"failed by Korvale: the agent restarted",
       {lost(ev("t", TaskEventKind::Result, 10), facts::TaskLost::Restarted)},
       TaskStatus::Interrupted,
       10},
      {"failed by Korvale: Korvale restarted",
       {lost(ev("t", TaskEventKind::Result, 10), facts::TaskLost::KorvaleRestarted)},
       TaskStatus::Interrupted,
       10},
      {"failed by Korvale: the terminal ended",
       {lost(ev("t", TaskEventKind::Result, 10), facts::TaskLost::Ended)},
       TaskStatus::Abandoned,
       10},
  };
  for (const auto& c : cases) {
    World w;
    w.task_events = c.events;
    const TaskInfo t = task(w.tasks(), "ws:c@base/t");
    EXPECT_EQ(t.status, c.status) << c.name;
    EXPECT_EQ(t.ended_ms, c.ended) << c.name;
  }
}

TEST(TaskRecords, WithoutADecisiveEventTheFirstWindowTells) {
  World w;
  // Neither task has a result, so the way its window ended decides. "next" covers 1000 up to 2000,
  // where the other delivery begins, and "closed" runs from 2000 until the terminal closes at
  // 3000.
  w.task_events = {ev("next", TaskEventKind::Delivered, 1000), ev("closed", TaskEventKind::Delivered, 2000)};
  w.closes = {{kWorker, 3000, std::nullopt}};
  auto tasks = w.tasks();
  EXPECT_EQ(task(tasks, "ws:c@base/next").status, TaskStatus::NoResult);
  EXPECT_EQ(task(tasks, "ws:c@base/next").ended_ms, 2000);
  EXPECT_EQ(task(tasks, "ws:c@base/closed").status, TaskStatus::Abandoned);

  // An open window is still running; without any, nobody works on it.
  w.closes.clear();
  w.task_events.push_back(ev("nowhere", TaskEventKind::Created, 0));
  tasks = w.tasks();
  EXPECT_EQ(task(tasks, "ws:c@base/closed").status, TaskStatus::Running);
  EXPECT_EQ(task(tasks, "ws:c@base/closed").ended_ms, std::nullopt);
  const TaskInfo nowhere = task(tasks, "ws:c@base/nowhere");
  EXPECT_EQ(nowhere.status, TaskStatus::Open);
  EXPECT_EQ(nowhere.started_ms, std::nullopt);
  EXPECT_EQ(nowhere.start_by, std::nullopt);
}

// A question denied stops the agent at its prompt, the task still open: it
// stands interrupted until the agent goes on with it, however long after.
TEST(TaskRecords, AnOpenTaskWhoseAgentWasStoppedInItIsInterruptedUntilItGoesOn) {
  struct Case {
    std::string name;
    std::vector<Turn> turns;
    std::vector<facts::Prompt> prompts;
    TaskStatus status;
  };
  // The last turn starting in the task's window decides, and a stop counts only while no prompt
  // follows it. A turn ending by itself at minute 5 therefore clears the stop at minute 3, and so
  // does the prompt at minute 4, though the stopped turn is still the last. When no turn starts in
  // the window, the one running at its start is taken: the turn from 89'999 counts, the one that
  // ended at 60'000 does not.
  const std::vector<Case> cases = {
      {"its turn was stopped", {Turn{kWorker, 2 * kMin, 3 * kMin, TurnEnd::Interrupted}}, {}, TaskStatus::Interrupted},
      {"stopped, then a turn ended by itself",
       {Turn{kWorker, 2 * kMin, 3 * kMin, TurnEnd::Interrupted}, Turn{kWorker, 4 * kMin, 5 * kMin, TurnEnd::Done}},
       {},
       TaskStatus::Running},
      {"stopped, then handed a result to go on with",
       {Turn{kWorker, 2 * kMin, 3 * kMin, TurnEnd::Interrupted}},
       {{kWorker, 4 * kMin, PromptKind::Result, "sub"}},
       TaskStatus::Running},
      {"stopped before the task came", {Turn{kWorker, 0, 1 * kMin, TurnEnd::Interrupted}}, {}, TaskStatus::Running},
      {"its turn, stamped a moment before the task's start, was stopped",
       {Turn{kWorker, 90'000 - 1, 3 * kMin, TurnEnd::Interrupted}},
       {},
       TaskStatus::Interrupted},
      {"another terminal was stopped",
       {Turn{kBoss, 2 * kMin, 3 * kMin, TurnEnd::Interrupted}},
       {},
       TaskStatus::Running},
  };
  for (const auto& c : cases) {
    World w;
    // Delivery at 90'000 lies between minute 1, where the early turn ends, and minute 2, where the
    // turns inside the task begin.
    w.task_events = {ev("t", TaskEventKind::Created, 1 * kMin), ev("t", TaskEventKind::Delivered, 90'000)};
    w.turns = c.turns;
    w.prompts = c.prompts;
    EXPECT_EQ(task(w.tasks(), "ws:c@base/t").status, c.status) << c.name;
  }
}

// Stopped in the task, then the next task came (or a person's prompt):
// the agent never went on with it, so it stays interrupted; a task whose
// agent ended its turn by itself without a result has none.
TEST(TaskRecords, ATaskLeftInterruptedStaysSoWhenTheNextOneComes) {
  struct Case {
    std::string name;
    TurnEnd ended;
    TaskStatus status;
  };
  for (const auto& c : {Case{"stopped", TurnEnd::Interrupted, TaskStatus::Interrupted},
                        Case{"ended by itself", TurnEnd::Done, TaskStatus::NoResult}}) {
    World w;
    w.task_events = {ev("t", TaskEventKind::Delivered, 1 * kMin), ev("u", TaskEventKind::Delivered, 5 * kMin)};
    // The second turn starts exactly when "u" is delivered. A window does not cover its end
    // instant, so that turn belongs to "u", and the turn from minute 2 to 3 remains the last one
    // of "t".
    w.turns = {Turn{kWorker, 2 * kMin, 3 * kMin, c.ended}, Turn{kWorker, 5 * kMin, 6 * kMin, TurnEnd::Done}};
    const auto tasks = w.tasks();
    EXPECT_EQ(task(tasks, "ws:c@base/t").status, c.status) << c.name;
    EXPECT_EQ(task(tasks, "ws:c@base/t").ended_ms, 5 * kMin) << c.name;
    EXPECT_EQ(task(tasks, "ws:c@base/u").status, TaskStatus::Running) << c.name;
  }
}

TEST(TaskRecords, TheEarliestWindowOfAKeyGivesTheStart) {
  World w;
  // Delivered twice: two windows; a prompt for it on the boss's terminal
  // earlier still.
  TaskEvent to_boss = ev("t", TaskEventKind::Created, 100);
  to_boss.recipient = kBoss;
  w.task_events = {to_boss, ev("t", TaskEventKind::Delivered, 5000), ev("t", TaskEventKind::Delivered, 9000)};
  w.prompts = {{kBoss, 3000, PromptKind::Task, "t"}};
  const TaskInfo t = task(w.tasks(), "ws:c@base/t");
  // Start, its source and the end are all taken from the one earliest window, the boss's at 3000.
  // That window is still open, so there is no end, whatever became of the later windows on the
  // worker's terminal.
  EXPECT_EQ(t.started_ms, 3000);
  EXPECT_EQ(t.start_by, TaskBy::Hook);
  EXPECT_EQ(t.ended_ms, std::nullopt);
}

TEST(TaskRecords, DirectConversationsAndHowTheyEnded) {
  const std::string peer = kWorker;
  World w;
  // The worker's first turn ends at minute 5 and its next prompt comes at minute 40. Those 35
  // minutes exceed the idle gap of 30, so the first conversation ends at minute 5, its last
  // activity, and the second prompt opens another.
  w.prompts = {{peer, 0, PromptKind::Direct, std::nullopt},     {peer, 40 * kMin, PromptKind::Direct, std::nullopt},
               {"ws:c:3", 0, PromptKind::Direct, std::nullopt}, {"ws:c:4", 0, PromptKind::Direct, std::nullopt},
               {"ws:c:5", 0, PromptKind::Direct, std::nullopt}, {"ws:c:6", 0, PromptKind::Direct, std::nullopt}};
  w.turns = {Turn{peer, 0, 5 * kMin, TurnEnd::Done}, Turn{peer, 40 * kMin, 41 * kMin, TurnEnd::Interrupted},
             Turn{"ws:c:4", 0, 20 * kMin, TurnEnd::Done}, Turn{"ws:c:5", 0, 5 * kMin, TurnEnd::Done},
             Turn{"ws:c:5", 1 * kMin, 8 * kMin, TurnEnd::Done}};
  // ws:c:4 closes while its turn runs, ws:c:5 after its last turn ended.
  w.closes = {{"ws:c:4", 10 * kMin, std::nullopt}, {"ws:c:5", 8 * kMin, std::nullopt}};
  const auto tasks = w.tasks();
  ASSERT_EQ(tasks.size(), 6u);

  const TaskInfo first{.task_key = "direct:ws:c:2:0",
                       .kind = TaskKind::Direct,
                       .status = TaskStatus::Done,
                       .recipient_peer = peer,
                       .created_ms = 0,
                       .started_ms = 0,
                       .start_by = TaskBy::Hook,
                       .ended_ms = 5 * kMin};
  EXPECT_EQ(task(tasks, "direct:ws:c:2:0"), first);
  // The key ends in the start in milliseconds, 40 * 60'000 = 2'400'000. An interrupted last turn
  // is tested first, so the conversation is abandoned even though no closing ended it.
  EXPECT_EQ(task(tasks, "direct:ws:c:2:2400000").status, TaskStatus::Abandoned);  // interrupted
  EXPECT_EQ(task(tasks, "direct:ws:c:3:0").status, TaskStatus::Running);          // open, no turns
  EXPECT_EQ(task(tasks, "direct:ws:c:4:0").status, TaskStatus::Abandoned);
  // The last turn is the one starting last, from minute 1 to 8. It ends at the very moment of the
  // closing, and only a turn ending after it would make the conversation abandoned.
  EXPECT_EQ(task(tasks, "direct:ws:c:5:0").status, TaskStatus::Done);
  EXPECT_EQ(task(tasks, "direct:ws:c:6:0").status, TaskStatus::Running);
}

TEST(TaskRecords, AnEndedConversationWithoutTurnsIsDone) {
  World w;
  w.prompts = {{kWorker, 0, PromptKind::Direct, std::nullopt}};
  w.closes = {{kWorker, 1000, std::nullopt}};
  // With no turn to have been interrupted or cut off, only the window's end counts: closed gives
  // Done, open would give Running.
  EXPECT_EQ(task(w.tasks(), "direct:ws:c:2:0").status, TaskStatus::Done);
}

TEST(TaskRecords, OnlyWhatTheWorldHolds) {
  World w;
  EXPECT_TRUE(w.tasks().empty());
  // "bad" has no colons and so is no peer id; its prompt must neither produce a record nor disturb
  // that of the valid terminal.
  w.prompts = {{kWorker, 0, PromptKind::Direct, std::nullopt}, {"bad", 0, PromptKind::Direct, std::nullopt}};
  const auto tasks = w.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.begin()->first, "direct:ws:c:2:0");
  EXPECT_EQ(tasks.begin()->second.kind, TaskKind::Direct);
}

// The words are written out as literals, so a changed spelling in status_word() or kind_word()
// fails here even when the enumerators keep their names.
TEST(TaskRecords, StoredWords) {
  EXPECT_EQ(status_word(TaskStatus::Running), "running");
  EXPECT_EQ(status_word(TaskStatus::Done), "done");
  EXPECT_EQ(status_word(TaskStatus::Failed), "failed");
  EXPECT_EQ(status_word(TaskStatus::Abandoned), "abandoned");
  EXPECT_EQ(status_word(TaskStatus::Superseded), "superseded");
  EXPECT_EQ(status_word(TaskStatus::NoResult), "no_result");
  EXPECT_EQ(kind_word(TaskKind::Bridge), "bridge");
  EXPECT_EQ(kind_word(TaskKind::Direct), "direct");
}

}  // namespace
}  // namespace usage_stats::attribute
