#include <gtest/gtest.h>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;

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
  // Nobody waits on it, so the result is typed into the sender as any other.
  ASSERT_EQ(l.host.typed_into(1).size(), 1u);
  EXPECT_EQ(l.host.typed_into(1)[0].text, "[korvale] Result for Task " + delivered +
                                               " from Bob (failed):\n\nBob's terminal ended before it reported a "
                                               "result; send the task again");
  EXPECT_EQ(l.bridge.tick(l.host), 0u);

  // A task nobody has taken yet waits for a terminal that may come.
  const auto queued = l.send(1, "Bob", "Never typed in.");
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_FALSE(l.bridge.tasks().find(queued)->result.has_value());

  // A sender blocked in its wait gets the failure as the wait's answer.
  l.host.set_running(2);
  const auto waited = l.send(1, "Bob", "Waited for.");
  const auto wait = l.call(1, bw::WireCommand::WaitResult{waited, 60'000});
  ASSERT_TRUE(std::holds_alternative<bridge_core::outcome::WaitResult>(wait));
  l.bridge.wait_started(waited);
  l.host.set_running(2, false);
  l.host.clear_records();
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_TRUE(l.host.typed_into(1).empty());
  const auto result = l.bridge.poll_result(1, waited);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->state, bw::TaskState::Failed);
  l.bridge.wait_ended(waited);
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
