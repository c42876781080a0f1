/*
 * Plays out what happens to a task after it is sent: results, waits, cancels, replacements,
 * hand-offs and asks for the next task. Each test drives a Bridge through a Layer, giving commands
 * as a numbered agent, and then reads the wire answer, the stored task record or the text typed by
 * the test host. The order of calls matters: typing into an agent uses up its prompt, so later
 * text needs at_prompt and then a tick. Refusals are compared word for word, so a reworded message
 * in the bridge fails here.
 */
#include <gtest/gtest.h>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

// The tail missing_task puts on its answer for an id the store does not hold.
const std::string kListed = "; `korvale tasks` lists the tasks this terminal sent or took";

using bridge_core_testing::agent;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;

// Alice (1) hands work to Bob (2), who hands parts on to Carol (3) and Dan (4).
hw::Topology chain_of_four() {
  // The wires form a line, so work from Alice gets to Dan through two hand-offs, each one step
  // along it.
  return topology({agent(1, "Alice"), agent(2, "Bob"), agent(3, "Carol"), agent(4, "Dan")},
                  {peer_edge(1, 2), peer_edge(2, 3), peer_edge(3, 4)});
}

// One task serves all the refusals because a refused submit leaves it open; the submit at the size
// limit finishes it, and the conflict after that depends on this.
TEST(BridgeResults, SubmitChecksComeInTheirOrder) {
  Layer l(chain_of_four());
  const auto id = l.send(1, "Bob", "Do it.");
  // 1 MiB is 1,048,576 bytes, so this is one byte too many. The accepted submit below has exactly
  // 1,048,576, which shows that the limit itself still passes.
  EXPECT_EQ(error_text(l.answer(2, Cmd::SubmitResult{id, std::string(1'048'577, 'r'), false})),
            "invalid_request: result must be at most 1 MiB");
  EXPECT_EQ(error_text(l.answer(2, Cmd::SubmitResult{"task-s1-9", "x", false})),
            "not_found: no task task-s1-9" + kListed);
  EXPECT_EQ(error_text(l.answer(2, Cmd::SubmitResult{"task-old-1", "x", false})),
            "not_found: no task task-old-1" + kListed);
  // Having sent the task gives Alice no right to finish it.
  EXPECT_EQ(error_text(l.answer(1, Cmd::SubmitResult{id, "x", false})),
            "forbidden: only the task recipient can submit its result");
  EXPECT_EQ(l.answer(2, Cmd::SubmitResult{id, std::string(1'048'576, 'r'), false}).kind(),
            bw::ResponseKind::ResultSubmitted);
  EXPECT_EQ(error_text(l.answer(2, Cmd::SubmitResult{id, "", false})), "conflict: task already has a result");
  // The reverse of the submit rule: Bob may report but not wait, even with a result there to be
  // read.
  EXPECT_EQ(error_text(l.answer(2, Cmd::WaitResult{id, 0})), "forbidden: only the task sender can wait for its result");
}

// Only a task the store still holds from an earlier run is "from a previous
// session"; an id it never gave out is unknown, whatever its form, and no
// id at all is refused as such.
TEST(BridgeResults, TaskIdsThatNameNoTaskOfThisRunAreToldApart) {
  // Both outlive the block below, so the store can pass from the first Layer to the second as it
  // would over a restart.
  std::string earlier;
  tasks::TaskStore kept;
  {
    Layer before(chain_of_four(), "s0");
    earlier = before.send(1, "Bob", "Started in the last run.");
    kept = before.bridge.tasks();
  }
  // After this the earlier task is still found in the store but is no longer current, the two
  // conditions under which missing_task says "previous session".
  kept.resume("s1");
  Layer l(chain_of_four());
  // This bridge takes the place of the one the Layer made, so the four agents' tokens are set
  // again before any command goes out.
  l.bridge = Bridge("w-x.sock", chain_of_four(), std::move(kept));
  for (uint64_t n = 1; n <= 4; ++n) l.bridge.set_token(n, bridge_core_testing::token_for(n));

  const std::string gone = " belongs to a previous Korvale session and is gone; do not retry this id";
  struct Case {
    std::string id;
    std::string said;
  };
  // missing_task trims the id first, so two spaces count as none. task-s0-99 bears the name of the
  // earlier run but was never given out there, so it is unknown and not gone.
  for (const Case& c :
       {Case{"", "invalid_request: a task id is required"}, Case{"  ", "invalid_request: a task id is required"},
        Case{"task-s1-99", "not_found: no task task-s1-99" + kListed},
        Case{"task-s0-99", "not_found: no task task-s0-99" + kListed},
        Case{"task-zz-1", "not_found: no task task-zz-1" + kListed},
        Case{"made-up", "not_found: no task made-up" + kListed}, Case{earlier, "not_found: task " + earlier + gone}}) {
    // Bob submits and Alice does the rest, each the right party for the command, so no "forbidden"
    // can hide the answer about the id.
    EXPECT_EQ(error_text(l.answer(2, Cmd::SubmitResult{c.id, "x", false})), c.said) << "submit " << c.id;
    EXPECT_EQ(error_text(l.answer(1, Cmd::CancelTask{c.id, std::nullopt})), c.said) << "cancel " << c.id;
    Cmd::SendTask replacing{"Bob", "Again.", std::nullopt, std::nullopt, std::nullopt, c.id};
    // The restart took Bob's program, and with it the task: it has failed.
    const std::string replace_said =
        c.id == earlier ? "conflict: task " + earlier + " already finished; use --rework " + earlier + " to redo it"
                        : c.said;
    // check_links finds the earlier record and stops at its result before it asks whether the task
    // is current, hence a conflict here where submit and cancel say "gone".
    EXPECT_EQ(error_text(l.answer(1, replacing)), replace_said) << "replace " << c.id;
    if (c.id != earlier) {  // a wait finds a task of any run
      EXPECT_EQ(error_text(l.answer(1, Cmd::WaitResult{c.id, 0})), c.said) << "wait " << c.id;
    }
  }
}

TEST(BridgeResults, WaitAnswersAtOnceWithZeroTimeOrAFinishedTask) {
  Layer l(chain_of_four());
  const auto id = l.send(1, "Bob", "Do it.");
  // No time and no result is not an error: the answer comes with its result left empty.
  const auto open = l.answer(1, Cmd::WaitResult{id, 0});
  EXPECT_FALSE(open.get_if<Resp::TaskResult>()->result.has_value());
  l.answer(2, Cmd::SubmitResult{id, "done", false});
  // The ten minutes go unused because the result is already stored; on an open task the same
  // command would give a wait to be held.
  const auto done = l.answer(1, Cmd::WaitResult{id, 600'000});
  ASSERT_TRUE(done.get_if<Resp::TaskResult>()->result.has_value());
  EXPECT_TRUE(l.bridge.tasks().records[0].result_read);
}

TEST(BridgeResults, CancelStopsTheTaskAndEveryOpenHandOffWithNoticesToDeliveredOnes) {
  Layer l(chain_of_four());
  const auto root = l.send(1, "Bob", "Build it.");
  const auto child = l.send(2, "Carol", "Build the parser.");  // Bob works on root: a hand-off
  // Set before Carol sends, so that Dan's task is stored as held and not typed. That is what sets
  // it apart later from the two tasks that were delivered.
  l.host.set_hold(4, "busy");
  const auto grandchild = l.send(3, "Dan", "Write tests.");  // held: no notice later
  ASSERT_EQ(l.bridge.tasks().find(grandchild)->delivery.parent, child);
  // Drops what the setup typed, so the checks below see what the cancel causes.
  l.host.clear_records();

  const auto response = l.answer(1, Cmd::CancelTask{root, "  wrong approach  "});
  const auto* cancelled = response.get_if<Resp::TaskCancelled>();
  ASSERT_NE(cancelled, nullptr) << error_text(response);
  // The list starts with the task named in the command and goes down the parent links. All three
  // share one reason text, but the named one is marked Sender and a hand-off Cascade.
  EXPECT_EQ(cancelled->cancelled, (std::vector<std::string>{root, child, grandchild}));
  EXPECT_EQ(cancelled->result.content, "cancelled by Alice: wrong approach");
  EXPECT_EQ(cancelled->result.state, bw::TaskState::Failed);
  const auto& store = l.bridge.tasks();
  EXPECT_EQ(store.find(root)->cancel_reason, tasks::CancelReason::Sender);
  EXPECT_EQ(store.find(child)->cancel_reason, tasks::CancelReason::Cascade);
  EXPECT_EQ(store.find(grandchild)->result->content, "cancelled by Alice: wrong approach");
  // The hold goes with the cancel, so nothing is left waiting for Dan's prompt.
  EXPECT_FALSE(store.find(grandchild)->delivery.held.has_value());

  // Bob and Carol work on theirs: each hears of the cancel at its prompt.
  EXPECT_TRUE(l.host.typed().empty());
  l.at_prompt(2);
  l.at_prompt(3);
  l.bridge.tick(l.host);
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_EQ(l.host.typed_into(2)[0].text, "[korvale] Task " + root + " was cancelled by Alice; stop working on it.");
  ASSERT_EQ(l.host.typed_into(3).size(), 1u);
  EXPECT_TRUE(l.host.typed_into(4).empty());
  // A cancel stores a result of its own, so a second one meets a finished task.
  EXPECT_EQ(error_text(l.answer(1, Cmd::CancelTask{root, std::nullopt})), "conflict: task already has a result");
}

TEST(BridgeResults, ReplacingATaskStopsItsChainAndLinksTheNewOne) {
  Layer l(chain_of_four());
  const auto old = l.send(1, "Bob", "Version one.");
  const auto response =
      l.answer(1, Cmd::SendTask{"Bob", "Version two.", std::nullopt, std::nullopt, std::nullopt, old});
  const auto* s = response.get_if<Resp::TaskSent>();
  ASSERT_NE(s, nullptr) << error_text(response);
  const auto& replaced = *l.bridge.tasks().find(old);
  // This link is also what makes check_links refuse a second replacement further down.
  EXPECT_EQ(replaced.delivery.superseded_by, s->task.id);
  EXPECT_EQ(replaced.cancel_reason, tasks::CancelReason::Replaced);
  EXPECT_EQ(replaced.result->content, "replaced by task " + s->task.id + " from Alice");
  // Bob works on the old one: the stop notice, then the new task, each at
  // a prompt of its own.
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_EQ(s->task.held, std::string(kNotAtPromptHold));
  // With a single at_prompt the second tick would find no prompt, and the new task would stay
  // held.
  l.at_prompt(2);
  l.bridge.tick(l.host);
  l.at_prompt(2);
  l.bridge.tick(l.host);
  const auto bob = l.host.typed_into(2);
  ASSERT_EQ(bob.size(), 3u);  // the old task, the stop notice, then the new one
  EXPECT_EQ(bob[1].text,
            "[korvale] Task " + old + " was replaced by Task " + s->task.id + " from Alice; stop working on it.");
  EXPECT_NE(bob[2].text.find("This replaces task " + old + ", which was stopped."), std::string::npos);

  // The old task has both a successor and a result by now; check_links looks at the successor
  // first, so the answer can name the task that took over.
  EXPECT_EQ(error_text(l.answer(1, Cmd::SendTask{"Bob", "v3", std::nullopt, std::nullopt, std::nullopt, old})),
            "conflict: task " + old + " was already replaced by " + s->task.id);
  // Bob received the old task but did not send it, and the sender is checked before the successor.
  EXPECT_EQ(error_text(l.answer(2, Cmd::SendTask{"Alice", "v3", std::nullopt, std::nullopt, std::nullopt, old})),
            "forbidden: only the task's sender can replace it");
}

// The limit of 1 set on the top task also binds the tasks below it, which bring no contract. Bob
// to Carol is round 1 and passes; Carol to Dan would be round 2, over the limit, and is refused
// before a record is stored.
TEST(BridgeResults, AHandOffMayNotGoDeeperThanItsChainAllows) {
  Layer l(chain_of_four());
  bw::TaskContract once;
  once.max_rounds = 1;
  l.send(1, "Bob", "Top.", once);
  const auto child = l.send(2, "Carol", "Middle.");
  EXPECT_EQ(l.bridge.tasks().find(child)->delivery.round, 1u);
  EXPECT_EQ(error_text(l.answer(3, Cmd::SendTask{"Dan", "Bottom.", std::nullopt, std::nullopt, {}, {}})),
            "conflict: task " + child +
                " may be handed on at most 1 time(s) and this would be hand-off 2; finish it "
                "yourself and report with: korvale result " +
                child + " \"Done: <summary>\"");
}

TEST(BridgeResults, NextTaskGivesTheOldestPendingTaskEachTime) {
  Layer l(topology({agent(1, "Alice"), agent(2, "Sh", "shell")}, {peer_edge(1, 2)}));
  const auto first = l.send(1, "Sh", "one");
  const auto second = l.send(1, "Sh", "two");
  EXPECT_EQ(l.answer(2, Cmd::NextTask{0}).get_if<Resp::NextTask>()->task->id, first);
  EXPECT_EQ(l.answer(2, Cmd::NextTask{0}).get_if<Resp::NextTask>()->task->id, second);
  // Both tasks are handed out though neither is finished, so an ask does not offer them again.
  EXPECT_FALSE(l.answer(2, Cmd::NextTask{0}).get_if<Resp::NextTask>()->task.has_value());
  // With nothing pending the ask becomes a wait to be held, and its time is cut: 600,000 ms asked,
  // 120,000 ms granted.
  const auto wait = l.call(2, Cmd::NextTask{600'000});
  ASSERT_NE(std::get_if<outcome::NextTask>(&wait), nullptr);
  EXPECT_EQ(std::get<outcome::NextTask>(wait).timeout_ms, 120'000u);
}

// A task whose answer never reached its asker is nobody's: the next ask
// gets it, as it was. One its recipient has answered meanwhile stays done.
TEST(BridgeResults, ATaskTakenBackIsHandedToTheNextAskAsItWas) {
  Layer l(topology({agent(1, "Alice"), agent(2, "Sh", "shell")}, {peer_edge(1, 2)}));
  // Saved as the server saves it after taking it back: the noted change
  // turns the tasks before into the tasks after.
  const auto take_back = [&](const Bridge::Handed& handed) {
    // The copy has to be made before take_back changes the live store, and the change read before
    // change_saved. Applied to the copy, it must give the same text as the live store.
    auto before = l.bridge.tasks();
    l.bridge.take_back(handed, false);
    before.apply(l.bridge.tasks_change());
    l.bridge.change_saved();
    EXPECT_EQ(tasks::to_text(before), tasks::to_text(l.bridge.tasks()));
  };
  const auto id = l.send(1, "Sh", "one");
  const auto first = l.answer(2, Cmd::NextTask{0});
  ASSERT_TRUE(first.get_if<Resp::NextTask>()->task);
  const auto handed = l.bridge.take_handed();
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->task_id, id);
  EXPECT_FALSE(l.bridge.take_handed()) << "told once";
  take_back(*handed);
  const auto* record = l.bridge.tasks().find(id);
  ASSERT_NE(record, nullptr);
  // Pending again and without a delivery time, the task can be found by the next ask.
  EXPECT_EQ(record->delivery.state, bw::TaskState::Pending);
  EXPECT_FALSE(record->delivery.delivered_at_ms);

  const auto again = l.answer(2, Cmd::NextTask{0});
  ASSERT_TRUE(again.get_if<Resp::NextTask>()->task);
  EXPECT_EQ(again.get_if<Resp::NextTask>()->task->id, id);
  const auto second = l.bridge.take_handed();
  ASSERT_TRUE(second);
  ASSERT_EQ(l.answer(2, Cmd::SubmitResult{id, "done", false}).kind(), bw::ResponseKind::ResultSubmitted);
  // Bob has reported before this task is taken back. The result must win, or finished work would
  // be handed out a second time.
  take_back(*second);
  EXPECT_EQ(l.bridge.tasks().find(id)->delivery.state, bw::TaskState::Completed);
}

}  // namespace
}  // namespace bridge_core
