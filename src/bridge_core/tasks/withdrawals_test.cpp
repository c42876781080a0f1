#include <gtest/gtest.h>

#include "bridge_core/contracts.h"
#include "bridge_core/testing/layer.h"

// A task typed into a program that keeps a cancelled turn's prompt (and
// nothing else of it) withdraws there the tasks the cancel left open.
namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
namespace hwa = host_wire::attention;

// Alice (a Codex agent) wired to Bob, who runs `program`.
Layer alice_and(const char* program) {
  return Layer(topology({agent(1, "Alice"), agent(2, "Bob", program)}, {peer_edge(1, 2)}));
}

hwa::Status at_prompt(std::optional<std::string> reason, uint64_t since_ms) {
  return hwa::Status{hwa::State::Idle, std::move(reason), hwa::Source::Hook, 90, since_ms};
}

std::string withdrawal(const std::string& id) {
  return "\n\n[korvale] Task " + id +
         " was stopped by the user (your question was denied, or Esc was pressed); do not work on it again unless "
         "you are asked to.";
}

// What was last typed into Bob, and what the task alone reads as.
std::string last_typed(const Layer& l) { return l.host.typed_into(2).back().text; }
std::string task_alone(const Layer& l, const std::string& id) {
  const auto* r = l.bridge.tasks().find(id);
  return contracts::format(r->delivery, "Alice", r->round_limit);
}

TEST(Withdrawals, ATaskAfterACancelWithdrawsTheTasksItLeftOpen) {
  Layer l = alice_and("gemini_cli");
  const auto first = l.send(1, "Bob", "run: touch one");
  l.host.advance(1000);
  l.host.set_attention(2, at_prompt(std::string(hwa::kInterrupted), l.host.now_ms()));
  l.host.set_ready(2, l.host.now_ms());
  l.host.advance(1000);
  const auto second = l.send(1, "Bob", "run: touch two");
  // The task's own words first, as its hook will report the prompt.
  EXPECT_EQ(last_typed(l), task_alone(l, second) + withdrawal(first));

  // Denied again: the next task withdraws both, oldest first; the
  // withdrawn tasks stay open for their sender.
  l.host.advance(1000);
  l.host.set_attention(2, at_prompt(std::string(hwa::kInterrupted), l.host.now_ms()));
  l.host.set_ready(2, l.host.now_ms());
  l.host.advance(kSteadyPromptMs);
  const auto third = l.send(1, "Bob", "run: touch three");
  EXPECT_EQ(last_typed(l), task_alone(l, third) + withdrawal(first) + withdrawal(second));
  EXPECT_FALSE(l.bridge.tasks().find(first)->result.has_value());
}

TEST(Withdrawals, NothingIsWithdrawnWhereNoCancelLeftATaskBehind) {
  struct Case {
    const char* what;
    const char* program;
    std::optional<std::string> reason;  // Bob's at his prompt with it
    bool answered;                      // Bob reported the first task
  };
  const Case cases[] = {
      // Its history says the call was refused: the model does not redo it.
      {"a program that records a cancel", "codex", std::string(hwa::kInterrupted), false},
      {"at its prompt, not interrupted", "gemini_cli", std::nullopt, false},
      {"the task was reported", "gemini_cli", std::string(hwa::kInterrupted), true},
  };
  for (const auto& c : cases) {
    Layer l = alice_and(c.program);
    const auto first = l.send(1, "Bob", "run: touch one");
    if (c.answered) {
      ASSERT_EQ(l.bridge.submit_result(l.host, 2, first, "done", false).index(), 0u) << c.what;
    }
    l.host.advance(1000);
    l.host.set_attention(2, at_prompt(c.reason, l.host.now_ms()));
    l.host.set_ready(2, l.host.now_ms());
    l.host.advance(kSteadyPromptMs);
    const auto second = l.send(1, "Bob", "run: touch two");
    EXPECT_EQ(last_typed(l), task_alone(l, second)) << c.what;
  }
  // A task typed in after the interruption was no part of the cancelled turn.
  Layer l = alice_and("gemini_cli");
  const auto first = l.send(1, "Bob", "run: touch one");
  l.host.set_attention(2, at_prompt(std::string(hwa::kInterrupted), l.host.now_ms() - 1));
  l.host.set_ready(2, l.host.now_ms() - 1);
  l.host.advance(1000);
  const auto second = l.send(1, "Bob", "run: touch two");
  EXPECT_EQ(last_typed(l), task_alone(l, second));

  // Nor one typed in over the interruption, in its own millisecond.
  Layer over = alice_and("gemini_cli");
  const auto typed_over = over.send(1, "Bob", "run: touch one");
  over.host.set_attention(
      2, at_prompt(std::string(hwa::kInterrupted), *over.bridge.tasks().find(typed_over)->delivery.delivered_at_ms));
  over.host.set_ready(2, *over.bridge.tasks().find(typed_over)->delivery.delivered_at_ms);
  over.host.advance(1000);
  const auto next = over.send(1, "Bob", "run: touch two");
  EXPECT_EQ(last_typed(over), task_alone(over, next));
}

TEST(Withdrawals, AHeldTaskThatGoesInWithdrawsToo) {
  Layer l = alice_and("gemini_cli");
  const auto first = l.send(1, "Bob", "run: touch one");
  l.host.advance(1000);
  l.host.set_hold(2, "it is at a usage limit");
  const auto held = l.send(1, "Bob", "run: touch two");
  ASSERT_TRUE(l.bridge.tasks().find(held)->delivery.held.has_value());
  l.host.set_hold(2, std::nullopt);
  l.host.set_attention(2, at_prompt(std::string(hwa::kInterrupted), l.host.now_ms()));
  l.host.set_ready(2, l.host.now_ms());
  l.host.advance(1000);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_EQ(last_typed(l), task_alone(l, held) + withdrawal(first));
}

}  // namespace
}  // namespace bridge_core
