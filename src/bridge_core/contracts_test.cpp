/*
 * Pins the arithmetic and wording of the contract functions, and the rule for sub-agents that
 * carry another agent's name. The contract cases fill in records by hand and pass times as
 * numbers, so no host or clock takes part. Whole messages are compared in many places, so a change
 * of wording in the code has to be made here too. The sub-agent cases feed hook payloads as JSON
 * text to subagents::refusal and expect either a message or nothing.
 */
#include <gtest/gtest.h>

#include "bridge_core/contracts.h"
#include "bridge_core/subagents.h"

#include <fmt/format.h>

namespace bridge_core {
namespace {

namespace bw = bridge_wire;

TEST(Contracts, ValidateGivesTheFirstComplaint) {
  // Each case starts from a default contract, so the one changed field causes the complaint.
  const auto with = [](auto change) {
    bw::TaskContract c;
    change(c);
    return contracts::validate(c);
  };
  EXPECT_EQ(with([](auto& c) { c.acceptance.assign(64, "ok"); }), std::nullopt);
  EXPECT_EQ(with([](auto& c) { c.acceptance.assign(65, "ok"); }),
            "a task contract takes at most 64 acceptance criteria");
  // Three spaces are within the range by length; the refusal shows that blank text counts as
  // empty.
  EXPECT_EQ(with([](auto& c) { c.acceptance = {"   "}; }),
            "each of a task contract's acceptance criteria must be 1 to 4096 bytes");
  EXPECT_EQ(with([](auto& c) {
              c.handoff = bw::Handoff{{}, {std::string(4097, 'd')}};
            }),
            "each of a task contract's handoff decisions must be 1 to 4096 bytes");
  // Both numbers are out of range, yet only the minutes are reported: they are checked first. The
  // next case makes them valid, which brings the token complaint out.
  EXPECT_EQ(with([](auto& c) { c.budget = bw::TaskBudget{0, 0}; }), "a time budget is 1 to 10080 minutes");
  EXPECT_EQ(with([](auto& c) { c.budget = bw::TaskBudget{10080, 0}; }), "a token budget must be at least 1 token");
  EXPECT_EQ(with([](auto& c) { c.max_rounds = 101; }), "max_rounds is at most 100");
  EXPECT_EQ(with([](auto& c) { c.max_rounds = 100; }), std::nullopt);
}

TEST(Contracts, AHandOffSharesItsParentsDeadlineAndRoundLimit) {
  tasks::TaskRecord parent;
  parent.delivery.id = "T1";
  parent.delivery.round = 0;
  parent.delivery.deadline_ms = 30 * 60'000;
  parent.round_limit = 2;
  bw::TaskContract longer;
  longer.budget = bw::TaskBudget{60, std::nullopt};
  // At minute 10 a 60-minute budget would end at minute 70, so the parent's deadline at minute 30
  // wins. The contract sets no max_rounds, so the limit of 2 is the parent's.
  const auto child = contracts::chain(&parent, longer, 10 * 60'000);
  ASSERT_TRUE(child);
  EXPECT_EQ(*child, (contracts::Chain{1, "T1", 30 * 60'000, 2}));

  parent.delivery.round = 2;
  const auto refused = contracts::chain(&parent, std::nullopt, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (contracts::RoundLimitReached{"T1", 2, 3}));
  EXPECT_EQ(refused.error().text(),
            "task T1 may be handed on at most 2 time(s) and this would be hand-off 3; finish it yourself and report "
            "with: korvale result T1 \"Done: <summary>\"");
  bw::TaskContract none;
  none.max_rounds = 0;
  // Without a parent the round is 0, and 0 + 0 gives a limit of 0. That is a set limit which
  // forbids any hand-off, unlike an unset one.
  EXPECT_EQ(contracts::chain(nullptr, none, 5)->round_limit, 0u);
}

TEST(Contracts, TheTypedTextWritesTheTermsOut) {
  bw::TaskDelivery d;
  d.id = "task-s-3";
  d.prompt = "P";
  d.round = 1;
  d.created_at_ms = 0;
  d.deadline_ms = 90'000;
  d.rework_of = "task-s-1";
  bw::TaskContract c;
  c.budget = bw::TaskBudget{std::nullopt, 500};
  c.handoff = bw::Handoff{{}, {"use C++"}};
  d.contract = c;
  // 90,000 ms is a minute and a half and is written as 2. Round 1 has reached the limit of 1, so
  // the hand-off line forbids. The file list is empty, so its heading must not appear.
  EXPECT_EQ(contracts::format(d, "Bob (on m2)", 1),
            "[korvale] Task task-s-3 from Bob (on m2):\n\nP\n\nThis redoes or fixes task task-s-1.\n\n"
            "Already decided (do not reopen):\n- use C++\n\nTime budget: 2 minute(s); after that the task fails.\n"
            "Token budget: about 500 tokens.\nDo not hand this on: do the work yourself.\n\n"
            "When finished, report back with: korvale result task-s-3 \"Done: <summary>\"   (if it failed: korvale "
            "result --failed task-s-3 \"Failed: <why>\").\nOnly `korvale result` completes this task; messaging the sender with `korvale ask` does "
            "not.");
}

TEST(Subagents, ASubAgentNamedLikeAWiredAgentIsRefused) {
  const std::vector<std::string> names = {"Codex 3", "Reviewer", "Test Writer"};
  const auto payload = [](std::string_view tool, std::string_view description) {
    return fmt::format(R"({{"hook_event_name":"PreToolUse","tool_name":"{}","tool_input":{{"description":"{}"}}}})",
                       tool, description);
  };
  // The match ignores case, and the message uses the spelling from the list of names.
  EXPECT_EQ(subagents::refusal(payload("Task", "ask the reviewer to check"), names),
            "Reviewer is another agent on the Korvale canvas, in a terminal of its own, not a sub-agent of yours. Hand "
            "it this work with `korvale ask Reviewer \"<the task>\"` (or `korvale send` to not wait), and use its "
            "result. Keep sub-agents for work you do yourself.");
  // A name with a space is quoted in the suggested command, so a shell takes it as one argument.
  EXPECT_NE(
      subagents::refusal(payload("Agent", "the test writer: add cases"), names)->find("`korvale ask \"Test Writer\""),
      std::string::npos);
  // Part of a name is no match: "review" does not stand for "Reviewer".
  EXPECT_EQ(subagents::refusal(payload("Task", "ask the review bot"), names), std::nullopt);
  // Naming a listed agent is not always enough: "Codex 3" is in the list, and this description
  // still passes.
  EXPECT_EQ(subagents::refusal(payload("Task", "run codex 3 on it"), names), std::nullopt);
  EXPECT_EQ(subagents::refusal(payload("Bash", "reviewer"), names), std::nullopt);
  // Input that can't be read as expected refuses nothing, be it broken JSON or, below, a
  // description that is a number.
  EXPECT_EQ(subagents::refusal("not json", names), std::nullopt);
  EXPECT_EQ(subagents::refusal(R"({"hook_event_name":"PreToolUse","tool_name":"Task","tool_input":{"description":7}})",
                               names),
            std::nullopt);
}

}  // namespace
}  // namespace bridge_core
