#include <gtest/gtest.h>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;

// An agent at its prompt by its own word, free for a held task.
host_wire::attention::Status at_its_prompt(uint64_t since_ms) {
  return {
      .state = host_wire::attention::State::Idle, .source = host_wire::attention::Source::Hook, .since_ms = since_ms};
}

bw::TaskContract budget(std::optional<uint32_t> minutes, std::optional<uint64_t> tokens) {
  bw::TaskContract c;
  c.budget = bw::TaskBudget{minutes, tokens};
  return c;
}

TEST(BridgeTick, ATaskFailsAtItsDeadlineAndItsRecipientIsTold) {
  Layer l(alice_and_bob());
  const uint64_t start = l.host.now_ms();
  const auto id = l.send(1, "Bob", "Quick one.", budget(5, std::nullopt));
  l.host.clear_records();

  l.host.set_now(start + 5 * 60'000 - 1);
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_FALSE(l.bridge.tasks().find(id)->result.has_value());

  l.host.set_now(start + 5 * 60'000);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  const auto& r = *l.bridge.tasks().find(id);
  ASSERT_TRUE(r.result.has_value());
  EXPECT_EQ(r.result->content, "ran out of its time budget (5 min) before a result was reported");
  EXPECT_EQ(r.result->state, bw::TaskState::Failed);
  EXPECT_EQ(r.cancel_reason, tasks::CancelReason::Budget);
  // Bob is at work on it: told at his prompt.
  EXPECT_TRUE(l.host.typed_into(2).empty());
  l.at_prompt(2);
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_EQ(l.host.typed_into(2)[0].text,
            "[korvale] Task " + id + " ran out of its budget; stop working on it. Its sender was told.");
  EXPECT_TRUE(l.host.typed_into(1).empty()) << "the sender learns it from the result";
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
}

TEST(BridgeTick, ATokenBudgetEndsATaskOnceUsedUpAndTimeWinsOverTokens) {
  Layer l(alice_and_bob());
  const uint64_t start = l.host.now_ms();
  const auto tokens_only = l.send(1, "Bob", "a", budget(std::nullopt, 1000));
  l.host.set_tokens(2, 999);
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  l.host.set_tokens(2, 1000);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_EQ(l.bridge.tasks().find(tokens_only)->result->content,
            "ran over its token budget (1000 of 1000 tokens) before a result was reported");

  const auto both = l.send(1, "Bob", "b", budget(1, 10));
  l.host.set_now(start + 90'000);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_EQ(l.bridge.tasks().find(both)->result->content,
            "ran out of its time budget (1 min) before a result was reported");
}

TEST(BridgeTick, ATaskWhoseRecipientsTerminalEndedFailsAndItsSenderIsTold) {
  Layer l(alice_and_bob());
  const auto delivered = l.send(1, "Bob", "Typed in.");
  ASSERT_EQ(l.bridge.tasks().find(delivered)->delivery.state, bw::TaskState::Delivered);
  l.host.set_running(2, false);
  l.host.clear_records();

  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  const auto& r = *l.bridge.tasks().find(delivered);
  ASSERT_TRUE(r.result.has_value());
  EXPECT_EQ(r.result->state, bw::TaskState::Failed);
  EXPECT_EQ(r.delivery.state, bw::TaskState::Failed);
  EXPECT_EQ(r.result->content, "Bob's terminal ended before it reported a result; send the task again");
  EXPECT_FALSE(r.cancel_reason.has_value()) << "no word of the saved file's that older builds would not read";
  EXPECT_EQ(r.lost, tasks::Lost::Ended);
  // Nobody waits on it, so the sender is told, in Korvale's words: Bob reported nothing.
  ASSERT_EQ(l.host.typed_into(1).size(), 1u);
  EXPECT_EQ(l.host.typed_into(1)[0].text, "[korvale] Task " + delivered +
                                               " for Bob ended without a result: Bob's terminal ended before it "
                                               "reported a result; send the task again");
  EXPECT_TRUE(l.host.typed_into(1)[0].submit);
  EXPECT_EQ(l.bridge.tick(l.host), 0u);

  // A task sent while no terminal runs waits for the next one.
  const auto queued = l.send(1, "Bob", "Typed in once Bob runs.");
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_FALSE(l.bridge.tasks().find(queued)->result.has_value());
  l.host.set_running(2);
  l.host.set_attention(2, at_its_prompt(l.host.now_ms()));
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_EQ(l.bridge.tasks().find(queued)->delivery.state, bw::TaskState::Delivered);

  // A sender blocked in its wait gets the failure as the wait's answer.
  l.at_prompt(2);
  const auto waited = l.send(1, "Bob", "Waited for.");
  const auto wait = l.call(1, bw::WireCommand::WaitResult{waited, 60'000});
  ASSERT_TRUE(std::holds_alternative<bridge_core::outcome::WaitResult>(wait));
  l.bridge.wait_started(waited);
  l.host.set_running(2, false);
  l.host.clear_records();
  l.at_prompt(1);
  EXPECT_EQ(l.bridge.tick(l.host), 2u);
  ASSERT_EQ(l.host.typed_into(1).size(), 1u) << "only the result nobody waits on is typed in";
  EXPECT_NE(l.host.typed_into(1)[0].text.find("Task " + queued + " for Bob ended without a result"), std::string::npos);
  const auto result = l.bridge.poll_result(1, waited);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->state, bw::TaskState::Failed);
  l.bridge.wait_ended(waited);
}

// A terminal that starts again holds a new program, which never heard of
// the task typed into the one before; a terminal runs on the node all along.
TEST(BridgeTick, ATaskWhoseRecipientWasRestartedFailsAndOneTypedInAfterStays) {
  Layer l(alice_and_bob());
  const auto lost = l.send(1, "Bob", "Typed into the first start.");
  l.host.restart(2);
  l.host.clear_records();

  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  const auto& r = *l.bridge.tasks().find(lost);
  ASSERT_TRUE(r.result.has_value());
  EXPECT_EQ(r.delivery.state, bw::TaskState::Failed);
  EXPECT_EQ(r.result->content, "Bob was restarted before it reported a result; send the task again");
  EXPECT_EQ(r.lost, tasks::Lost::Restarted);
  ASSERT_EQ(l.host.typed_into(1).size(), 1u);
  EXPECT_EQ(l.host.typed_into(1)[0].text,
            "[korvale] Task " + lost +
                " for Bob ended without a result: Bob was restarted before it reported a result; send the task again");
  const auto kept = l.send(1, "Bob", "Typed into the second.");
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_FALSE(l.bridge.tasks().find(kept)->result.has_value());

  // A task taken with `korvale next` is the taking start's as well.
  Layer shell(topology({agent(1, "Alice"), agent(2, "Bob", "shell")}, {peer_edge(1, 2)}));
  const auto taken = shell.send(1, "Bob", "Taken.");
  ASSERT_TRUE(shell.answer(2, bw::WireCommand::NextTask{0}).get_if<bw::WireResponse::NextTask>()->task);
  EXPECT_EQ(shell.bridge.tick(shell.host), 0u);
  shell.host.restart(2);
  EXPECT_EQ(shell.bridge.tick(shell.host), 1u);
  EXPECT_EQ(shell.bridge.tasks().find(taken)->result->content,
            "Bob was restarted before it reported a result; send the task again");
}

// Korvale restarted: the tasks of its last run that a program held died
// with it and fail with why; those that never went in join the new run.
TEST(BridgeTick, AfterARestartTasksTypedInFailAndQueuedOnesAreStillDelivered) {
  Layer before(alice_and_bob(), "s1");
  before.host.fail_typing(2, "the terminal's input is full");
  const auto queued = before.send(1, "Bob", "Queued for Bob.");
  before.host.fail_typing(2, std::nullopt);
  const auto typed = before.send(1, "Bob", "Typed into Bob.");
  before.host.set_hold(2, "it is at a usage limit");
  const auto held = before.send(1, "Bob", "Held for Bob.");
  auto store = before.bridge.tasks();
  store.log = {};

  Layer l(alice_and_bob(), "s2");
  store.resume("s2");
  l.bridge = Bridge("w-test.sock", alice_and_bob(), std::move(store));
  for (uint64_t node : {1, 2}) l.bridge.set_token(node, bridge_core_testing::token_for(node));
  l.host.clear_records();
  l.host.set_attention(2, at_its_prompt(l.host.now_ms()));

  EXPECT_EQ(l.bridge.tick(l.host), 2u) << "one failed, one typed in";
  const auto& lost = *l.bridge.tasks().find(typed);
  ASSERT_TRUE(lost.result.has_value());
  EXPECT_EQ(lost.result->content, "Korvale restarted before Bob reported a result; send the task again");
  EXPECT_EQ(lost.lost, tasks::Lost::WithKorvale);
  EXPECT_EQ(l.bridge.tasks().find(held)->delivery.state, bw::TaskState::Delivered);
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_NE(l.host.typed_into(2)[0].text.find("Held for Bob."), std::string::npos);
  const auto next = l.answer(2, bw::WireCommand::NextTask{0});
  const auto* task = next.get_if<bw::WireResponse::NextTask>();
  ASSERT_TRUE(task && task->task);
  EXPECT_EQ(task->task->id, queued);
  // Its sender collects the failure like any other result.
  const auto waited = l.answer(1, bw::WireCommand::WaitResult{typed, 0});
  ASSERT_TRUE(waited.get_if<bw::WireResponse::TaskResult>()->result.has_value());
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
}

// Results for Alice while she is not at her prompt (a question of her own
// on her screen) wait for it, and go in in order, one at each prompt; what
// was kept for her program is never typed into the one that starts after it.
TEST(BridgeTick, NoticesWaitForTheAgentsPromptAndEndWithItsProgram) {
  Layer l(alice_and_bob());
  const auto first = l.send(1, "Bob", "One.");
  l.at_prompt(2);
  const auto second = l.send(1, "Bob", "Two.");
  l.host.set_ready(1, std::nullopt);
  ASSERT_EQ(l.bridge.submit_result(l.host, 2, first, "one done", false).index(), 0u);
  ASSERT_EQ(l.bridge.submit_result(l.host, 2, second, "two done", false).index(), 0u);
  l.host.advance(1'000);
  l.bridge.tick(l.host);
  EXPECT_TRUE(l.host.typed_into(1).empty());

  l.at_prompt(1);
  l.bridge.tick(l.host);
  l.bridge.tick(l.host);
  ASSERT_EQ(l.host.typed_into(1).size(), 1u);
  EXPECT_NE(l.host.typed_into(1)[0].text.find("one done"), std::string::npos);
  l.at_prompt(1);
  l.bridge.tick(l.host);
  ASSERT_EQ(l.host.typed_into(1).size(), 2u);
  EXPECT_NE(l.host.typed_into(1)[1].text.find("two done"), std::string::npos);

  l.at_prompt(2);
  const auto third = l.send(1, "Bob", "Three.");
  ASSERT_EQ(l.bridge.submit_result(l.host, 2, third, "three done", false).index(), 0u);
  l.host.restart(1);
  l.at_prompt(1);
  l.bridge.tick(l.host);
  EXPECT_EQ(l.host.typed_into(1).size(), 2u) << "Alice's new program never sent task " << third;
}

TEST(BridgeTick, AnIdleTickChangesNothing) {
  Layer l(alice_and_bob());
  l.send(1, "Bob", "a");
  (void)l.bridge.take_tasks_dirty();
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_FALSE(l.bridge.take_tasks_dirty());
}

}  // namespace
}  // namespace bridge_core
