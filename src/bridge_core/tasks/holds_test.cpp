// A task handed to a waiter that confirms is that waiter's only for a short
// hold: taken in time it is delivered; otherwise it is pending for the next
// ask, which is told it was handed out before.
#include <gtest/gtest.h>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;

constexpr uint64_t kHold = TaskFlow::kLeaseMs;

// Alice (1) sends to the shell Sh (2), which takes its tasks with `korvale next`.
Layer alice_and_a_shell() {
  return Layer(topology({agent(1, "Alice"), agent(2, "Sh", "shell")}, {peer_edge(1, 2)}));
}

// One confirming ask: the answer and the hand-out it made.
struct Asked {
  Resp::NextTask answer;
  std::optional<Bridge::Handed> handed;
};
Asked ask(Layer& l) {
  const auto answer = l.answer(2, Cmd::NextTask{0, true});
  return {*answer.get_if<Resp::NextTask>(), l.bridge.take_handed()};
}

const bw::TaskSummary& row_of(const Resp& listed, const std::string& id) {
  for (const auto& row : listed.get_if<Resp::Tasks>()->tasks) {
    if (row.delivery.id == id) return row;
  }
  throw std::logic_error("no row for " + id);
}

TEST(BridgeHolds, ATaskTakenInTimeIsDeliveredOnce) {
  auto l = alice_and_a_shell();
  const auto id = l.send(1, "Sh", "one");
  auto first = ask(l);
  ASSERT_TRUE(first.answer.task && first.handed);
  EXPECT_TRUE(first.answer.confirm);
  EXPECT_FALSE(first.answer.handed_out_before);
  // Held, not delivered: the listing tells it apart, and no other ask gets it.
  const auto listed = l.answer(1, Cmd::Tasks{});
  EXPECT_EQ(row_of(listed, id).delivery.state, bw::TaskState::Pending);
  EXPECT_TRUE(row_of(listed, id).handed_out);
  EXPECT_FALSE(ask(l).answer.task);

  l.host.advance(kHold - 1);
  EXPECT_EQ(l.answer(2, Cmd::TaskTaken{id}, &*first.handed).kind(), bw::ResponseKind::TaskTaken);
  EXPECT_EQ(l.bridge.tasks().find(id)->delivery.state, bw::TaskState::Delivered);
  EXPECT_FALSE(row_of(l.answer(1, Cmd::Tasks{}), id).handed_out);
  l.host.advance(kHold);
  l.bridge.tick(l.host);
  EXPECT_FALSE(ask(l).answer.task);
}

TEST(BridgeHolds, AHoldThatRunsOutLeavesTheTaskToTheNextAskMarkedAndRefusesTheLateWord) {
  auto l = alice_and_a_shell();
  const auto id = l.send(1, "Sh", "one");
  const auto first = ask(l);
  ASSERT_TRUE(first.handed);
  l.host.advance(kHold);
  // Past the hold, whether or not the tick has ended it yet.
  const auto second = ask(l);
  ASSERT_TRUE(second.answer.task);
  EXPECT_EQ(second.answer.task->id, id);
  EXPECT_TRUE(second.answer.handed_out_before);
  EXPECT_EQ(error_text(l.answer(2, Cmd::TaskTaken{id}, &*first.handed)),
            "conflict: task " + id + " is held by another waiter; only that waiter can take it");
  EXPECT_EQ(l.answer(2, Cmd::TaskTaken{id}, &*second.handed).kind(), bw::ResponseKind::TaskTaken);
  EXPECT_EQ(error_text(l.answer(2, Cmd::TaskTaken{id}, &*first.handed)),
            "conflict: task " + id + " was taken by another waiter meanwhile");
}

// The words for a task_taken that cannot take it, by where the task stands.
TEST(BridgeHolds, AWordThatCannotTakeTheTaskSaysWhereItStands) {
  auto l = alice_and_a_shell();
  const auto id = l.send(1, "Sh", "one");
  const auto first = ask(l);
  ASSERT_TRUE(first.handed);
  // On a connection of its own, even with the recipient's token: it names no hand-out.
  EXPECT_EQ(error_text(l.answer(2, Cmd::TaskTaken{id})),
            "conflict: task " + id + " is held by another waiter; only that waiter can take it");
  EXPECT_EQ(error_text(l.answer(1, Cmd::TaskTaken{id}, &*first.handed)),
            "forbidden: only the task recipient can take it");
  l.host.advance(kHold);
  l.bridge.tick(l.host);
  EXPECT_FALSE(l.bridge.tasks().find(id)->lease);
  EXPECT_EQ(error_text(l.answer(2, Cmd::TaskTaken{id}, &*first.handed)),
            "conflict: task " + id +
                " was not taken within 5 s of being handed out; it is pending again for the next `korvale next`");
  EXPECT_EQ(error_text(l.answer(2, Cmd::TaskTaken{id})),
            "conflict: task " + id + " was not handed to this waiter; `korvale next` hands it out");
  const auto second = ask(l);
  ASSERT_TRUE(second.handed);
  ASSERT_EQ(l.answer(1, Cmd::CancelTask{id, std::nullopt}).kind(), bw::ResponseKind::TaskCancelled);
  EXPECT_EQ(error_text(l.answer(2, Cmd::TaskTaken{id}, &*second.handed)),
            "conflict: task " + id + " ended before it was taken (failed)");
}

// A waiter that went without taking its task gives it back at once; one
// that never got the answer leaves no mark on it.
TEST(BridgeHolds, ATaskGivenBackIsPendingAtOnceAndMarkedOnlyWhenItWasWrittenOut) {
  auto l = alice_and_a_shell();
  const auto id = l.send(1, "Sh", "one");
  auto first = ask(l);
  ASSERT_TRUE(first.handed);
  l.bridge.take_back(*first.handed, false);
  auto again = ask(l);
  ASSERT_TRUE(again.answer.task);
  EXPECT_FALSE(again.answer.handed_out_before) << "its answer never went out";
  l.bridge.take_back(*again.handed, true);
  const auto third = ask(l);
  ASSERT_TRUE(third.answer.task);
  EXPECT_TRUE(third.answer.handed_out_before);
  // A give-back of a hold that is no longer the waiter's changes nothing.
  l.bridge.take_back(*again.handed, true);
  EXPECT_EQ(l.answer(2, Cmd::TaskTaken{id}, &*third.handed).kind(), bw::ResponseKind::TaskTaken);
}

// An older tool that does not confirm keeps its task as it is handed out.
TEST(BridgeHolds, AnAskThatDoesNotConfirmHasItsTaskDeliveredAtOnce) {
  auto l = alice_and_a_shell();
  const auto id = l.send(1, "Sh", "one");
  const auto answer = l.answer(2, Cmd::NextTask{0});
  ASSERT_TRUE(answer.get_if<Resp::NextTask>()->task);
  EXPECT_FALSE(answer.get_if<Resp::NextTask>()->confirm);
  EXPECT_EQ(l.bridge.tasks().find(id)->delivery.state, bw::TaskState::Delivered);
  l.host.advance(kHold * 4);
  l.bridge.tick(l.host);
  EXPECT_FALSE(ask(l).answer.task);
}

}  // namespace
}  // namespace bridge_core
