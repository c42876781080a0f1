#include <gtest/gtest.h>

#include "bridge_core/safe_text.h"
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

// Alice (1) is wired to Bob (2) and Carol (3); Bob and Carol are reviewers.
hw::Topology three_agents() {
  // The second wire is written from Carol to Alice, yet Alice can send along it: direction does
  // not matter. Bob and Carol have none between them, which a refusal below relies on. They share
  // role and program, so Carol can stand in for Bob.
  return topology({agent(1, "Alice"), agent(2, "Bob", "codex", "reviewer"), agent(3, "Carol", "codex", "reviewer")},
                  {peer_edge(1, 2), peer_edge(3, 1)});
}

// Fills in what most tests leave out. The last two fields, the links to earlier tasks, stay empty.
Cmd send_task(std::string to, std::string prompt, std::optional<std::string> key = std::nullopt,
              std::optional<bw::TaskContract> contract = std::nullopt) {
  return Cmd::SendTask{std::move(to), std::move(prompt), std::move(key), std::move(contract), {}, {}};
}

// A fatal gtest assertion needs a function returning void, so a wrong answer is noted with
// ADD_FAILURE and an empty delivery returned; the test runs on, and its later checks may fail as a
// consequence.
bw::TaskDelivery sent(const Resp& response) {
  const auto* s = response.get_if<Resp::TaskSent>();
  if (!s) ADD_FAILURE() << "not task_sent: " << error_text(response);
  return s ? s->task : bw::TaskDelivery{};
}

TEST(BridgeSend, AskTypesTheTaskWithItsTermsAndTheSubmitEndsTheSendersWait) {
  Layer l(three_agents());
  bw::TaskContract contract;
  contract.acceptance = {"the tests pass"};
  contract.budget = bw::TaskBudget{30, std::nullopt};
  contract.max_rounds = 1;
  const auto task = sent(l.answer(1, send_task("bob", "Fix the parser.", std::nullopt, contract)));

  EXPECT_EQ(task.id, "task-s1-1");
  EXPECT_EQ(task.recipient, "terminal-2");
  // send_task copies the delivery for its answer after typing, so the sender already sees
  // Delivered and not the Pending it began with.
  EXPECT_EQ(task.state, bw::TaskState::Delivered);
  const auto typed = l.host.typed_into(2);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_TRUE(typed[0].submit);
  // The exact text matters, since the recipient learns from it how to report. The terms of the
  // contract turn up as the "Done when" list, the 30 minutes and the hand-offs left: a limit of 1
  // with none made yet leaves 1.
  EXPECT_EQ(typed[0].text,
            "[korvale] Task task-s1-1 from Alice:\n\nFix the parser.\n\nDone when:\n- the tests pass\n\n"
            "Time budget: 30 minute(s); after that the task fails.\n"
            "You may hand this on with `korvale ask`, at most 1 more time(s).\n\n"
            "When finished, report back with: korvale result task-s1-1 \"Done: <summary>\"   (if it failed: korvale "
            "result --failed task-s1-1 \"Failed: <why>\").\nOnly `korvale result` completes this task; messaging the sender with `korvale "
            "ask` does not.");

  // Alice waits (ten minutes asked, two at most held), Bob reports.
  const auto wait = l.call(1, Cmd::WaitResult{task.id, 600'000});
  // call gives the bare outcome where answer gives a response: with no result yet, the bridge
  // hands back a wait for its caller to hold.
  const auto* waiting = std::get_if<outcome::WaitResult>(&wait);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->timeout_ms, 120'000u);
  // Must come before the submit. While a wait is noted, the result is left for poll_result to
  // fetch; without it, it would be typed into Alice's terminal as in the next test.
  l.bridge.wait_started(task.id);
  const auto submitted = l.answer(2, Cmd::SubmitResult{task.id, "Parser fixed.", false});
  ASSERT_NE(submitted.get_if<Resp::ResultSubmitted>(), nullptr) << error_text(submitted);
  const auto result = l.bridge.poll_result(1, task.id);
  l.bridge.wait_ended(task.id);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->content, "Parser fixed.");
  EXPECT_EQ(result->state, bw::TaskState::Completed);
  EXPECT_TRUE(l.host.typed_into(1).empty()) << "a waiting sender gets the result as its answer, not typed";
  // Sending is audited here, while neither the wait nor the submit adds an entry.
  ASSERT_EQ(l.host.audits().size(), 1u);
  EXPECT_EQ(l.host.audits()[0].kind(), "task_sent");
}

TEST(BridgeSend, AResultNobodyWaitsForIsTypedIntoTheSender) {
  Layer l(three_agents());
  const auto id = l.send(1, "Bob", "Check it.");
  // The last field marks the work as failed, which the typed text shows after Bob's name. No wait
  // was noted for this task, so the result is typed.
  l.answer(2, Cmd::SubmitResult{id, "It is broken.", true});
  const auto typed = l.host.typed_into(1);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].text, "[korvale] Result for Task task-s1-1 from Bob (failed):\n\nIt is broken.");
  EXPECT_TRUE(typed[0].submit);
}

TEST(BridgeSend, TheSameKeyAndPromptMakeOneTaskAndAnotherPromptConflicts) {
  Layer l(three_agents());
  const auto first = sent(l.answer(1, send_task("Bob", "Review PR 7", "pr-7")));
  // by_key finds the first task, and as the prompt is the same, send_task answers with the stored
  // delivery and stops there. No second record, typing or audit entry follows, so a sender may
  // repeat a command whose answer it lost.
  const auto again = sent(l.answer(1, send_task("Bob", "Review PR 7", "pr-7")));
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(l.bridge.tasks().records.size(), 1u);
  EXPECT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_EQ(l.host.audits().size(), 1u);
  // The key matches but the prompt does not; returning the earlier task would let the sender
  // believe that PR 8 was being reviewed.
  EXPECT_EQ(error_text(l.answer(1, send_task("Bob", "Review PR 8", "pr-7"))),
            "conflict: idempotency key was already used for a different prompt");
  // Another sender's key is its own.
  EXPECT_NE(sent(l.answer(3, send_task("Alice", "Review PR 7", "pr-7"))).id, first.id);
}

TEST(BridgeSend, RefusalsComeInTheirOrder) {
  Layer l(three_agents());
  // The first case breaks two rules, with both prompt and key empty, and gets the prompt's message
  // because that check runs first. The oversized values are one past their limits: 1,048,577 bytes
  // for a prompt, 257 for a key.
  const struct {
    Cmd command;
    std::string error;
  } cases[] = {
      {send_task("Bob", "", ""), "invalid_request: task prompt must be 1 byte to 1 MiB"},
      {send_task("Bob", std::string(1'048'577, 'x')), "invalid_request: task prompt must be 1 byte to 1 MiB"},
      {send_task("Bob", "p", std::string(257, 'k')), "invalid_request: idempotency key must be 1\u2013256 bytes"},
      {send_task("Dave", "p"), "not_found: no agent on this canvas is named \"Dave\"; wired to this terminal: \"Bob\", "
                               "\"Carol\""},
      {send_task("alice", "p"), "not_found: \"Alice\" is this terminal itself; wired to it: \"Bob\", \"Carol\""},
      {send_task("terminal-99", "p"),
       "not_found: no agent on this canvas is named \"terminal-99\"; wired to this terminal: \"Bob\", \"Carol\""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(l.answer(1, c.command)), c.error);
  // The agent is on the canvas, named by its id or by its name: the wire is missing.
  for (const char* carol : {"terminal-3", "Carol"}) {
    // Bob asks this time, and his one wire goes to Alice.
    EXPECT_EQ(error_text(l.answer(2, send_task(carol, "p"))),
              "forbidden: Carol is not wired to this terminal; wire them on the canvas")
        << carol;
  }
  // These checks all run before send_task builds a record, so a refusal leaves nothing behind.
  EXPECT_TRUE(l.bridge.tasks().records.empty());
}

TEST(BridgeSend, AnAmbiguousNameListsEveryMatchWithItsAddress) {
  // Names match without regard to case, so "bob" fits both. Agent 3 is not wired to Alice and
  // still counts: the name has to be clear on the canvas before wires matter.
  Layer l(topology({agent(1, "Alice"), agent(2, "Bob"), agent(3, "BOB")}, {peer_edge(1, 2)}));
  EXPECT_EQ(error_text(l.answer(1, send_task("bob", "p"))),
            "conflict: agent selector \"bob\" is ambiguous; choose one of: \"Bob@cv\" \u2014 "
            "korvale://ws/cv/base/terminal-2, \"BOB@cv\" \u2014 korvale://ws/cv/base/terminal-3");
  // A terminal id gets round the shared name. The plus sign before the number is accepted, and the
  // delivery carries the plain form.
  EXPECT_EQ(sent(l.answer(1, send_task("terminal-+2", "p"))).recipient, "terminal-2");
}

TEST(BridgeSend, AHeldTaskGoesOutOnALaterTick) {
  Layer l(three_agents());
  l.host.set_hold(2, "waiting for a permission prompt");
  const auto task = sent(l.answer(1, send_task("Bob", "Go on.")));
  EXPECT_EQ(task.state, bw::TaskState::Pending);
  // The host's own reason is passed on word for word, so the sender can read why the task waits.
  EXPECT_EQ(task.held, "waiting for a permission prompt");
  EXPECT_TRUE(l.host.typed_into(2).empty());

  // tick returns how many tasks went in; the hold still stands, so none.
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_TRUE(l.host.typed_into(2).empty());

  l.host.set_hold(2, std::nullopt);
  l.host.set_attention(2, host_wire::attention::Status{.state = host_wire::attention::State::Idle,
                                                       .source = host_wire::attention::Source::Hook});
  l.host.advance(500);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  const auto& stored = l.bridge.tasks().records[0].delivery;
  EXPECT_EQ(stored.state, bw::TaskState::Delivered);
  EXPECT_FALSE(stored.held.has_value());
  // Delivery is stamped with the time of the tick that typed the task, 500 ms after the send, and
  // not with the time of sending.
  EXPECT_EQ(stored.delivered_at_ms, l.host.now_ms());
}

// Its limit cleared while the agent runs a turn or waits on a question:
// the held task waits until the agent is back at its prompt, and is never
// typed into the turn.
// A task goes into Bob's ready prompt only once it has stood a while, by
// the host's word from his screen: a moment's idle by his hooks (a
// session's start before his first question is drawn) is no prompt, nor is
// one drawn a moment ago.
TEST(BridgeSend, AHeldTaskGoesInOnlyAtAReadyPromptThatHasStoodAWhile) {
  namespace hwa = host_wire::attention;
  Layer l(three_agents());
  // The two lines disagree on purpose: the screen shows no prompt while the hooks report idle. The
  // screen decides, so the task is held.
  l.host.set_ready(2, std::nullopt);
  l.host.set_attention(2, hwa::Status{hwa::State::Idle, std::nullopt, hwa::Source::Hook, 95, l.host.now_ms()});
  const auto task = sent(l.answer(1, send_task("Bob", "Go on.")));
  EXPECT_EQ(task.state, bw::TaskState::Pending);
  // An idle agent counts as past its start, so the reason is the missing prompt and not
  // kStartingHold.
  EXPECT_EQ(task.held, std::string(kNotAtPromptHold));

  struct Step {
    const char* what;
    std::optional<uint64_t> ready_for;  // ms; none: no prompt on the screen
    bool goes_in;
  };
  // The steps share one Layer and build on each other. One millisecond short of kSteadyPromptMs is
  // refused and the exact value passes, so the limit is inclusive; the last step shows that the
  // task does not go in twice.
  const Step steps[] = {
      {"idle by its hooks, no prompt on its screen", std::nullopt, false},
      {"its prompt just drawn", 0, false},
      {"drawn a moment ago", kSteadyPromptMs - 1, false},
      {"its prompt has stood", kSteadyPromptMs, true},
      {"typing took it", std::nullopt, false},
  };
  for (const auto& step : steps) {
    l.host.advance(1'000);
    // Puts the moment the prompt was drawn that many milliseconds before the present. A step
    // without a value leaves the prompt as the step before left it.
    if (step.ready_for) l.host.set_ready(2, l.host.now_ms() - *step.ready_for);
    EXPECT_EQ(l.bridge.tick(l.host), step.goes_in ? 1u : 0u) << step.what;
  }
  EXPECT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_EQ(l.bridge.tasks().records[0].delivery.state, bw::TaskState::Delivered);
}

// Bob's program starts again before its prompt has stood (as Gemini CLI
// does after its trust question): the wait starts again with it.
TEST(BridgeSend, ATaskForAnAgentStillStartingWaitsForAPromptOfItsLastStart) {
  namespace hwa = host_wire::attention;
  Layer l(three_agents());
  l.host.set_ready(2, std::nullopt);
  l.host.set_attention(2, hwa::Status{hwa::State::Starting, std::nullopt, hwa::Source::Process, 100, l.host.now_ms()});
  const auto task = sent(l.answer(1, send_task("Bob", "Go on.")));
  EXPECT_EQ(task.state, bw::TaskState::Pending);
  // The same missing prompt as in the test above, but a program still starting gets a reason of
  // its own.
  EXPECT_EQ(task.held, std::string(kStartingHold));

  l.host.set_ready(2, l.host.now_ms());
  // Leaves the first prompt 100 ms short of steady.
  l.host.advance(kSteadyPromptMs - 100);
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  // Started again, and its prompt drawn anew.
  l.host.set_ready(2, std::nullopt);
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  l.host.set_ready(2, l.host.now_ms());
  // The new prompt is 100 ms old. Counted from the first one, exactly kSteadyPromptMs would have
  // passed, so a wait that did not start again would deliver here.
  l.host.advance(100);
  EXPECT_EQ(l.bridge.tick(l.host), 0u) << "the prompt of the start before counts for nothing";
  EXPECT_TRUE(l.host.typed_into(2).empty());
  // 100 ms and kSteadyPromptMs - 100 make the full time since the second drawing, so now it goes
  // in.
  l.host.advance(kSteadyPromptMs - 100);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_EQ(l.host.typed_into(2).size(), 1u);
}

// Tasks sent to Bob while he works wait for his prompt, and each takes a
// prompt of its own: the first typed in takes it until Bob is back.
TEST(BridgeSend, TasksForAnAgentAtWorkGoInOneAtEachOfItsPrompts) {
  Layer l(three_agents());
  l.host.set_ready(2, std::nullopt);
  const auto first = sent(l.answer(1, send_task("Bob", "One.")));
  const auto second = sent(l.answer(1, send_task("Bob", "Two.")));
  EXPECT_EQ(first.held, std::string(kNotAtPromptHold));
  EXPECT_EQ(second.held, std::string(kNotAtPromptHold));
  EXPECT_TRUE(l.host.typed_into(2).empty());

  l.at_prompt(2);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  // No at_prompt in between: the first task used up the prompt, so this tick delivers nothing and
  // the second task stays held.
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_NE(l.host.typed_into(2)[0].text.find("One."), std::string::npos);
  l.at_prompt(2);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  ASSERT_EQ(l.host.typed_into(2).size(), 2u);
  EXPECT_NE(l.host.typed_into(2)[1].text.find("Two."), std::string::npos);
}

TEST(BridgeSend, ABusyRecipientIsReplacedByAFreeAgentOfItsRoleWhenTheContractAllows) {
  // Carol is listed ahead of Dan but runs another program. stand_in remembers the first free agent
  // as a fallback and returns at once when it meets one with the recipient's program, so both must
  // be free for this to test the preference.
  Layer l(topology({agent(1, "Alice"), agent(2, "Bob", "codex", "reviewer"), agent(3, "Carol", "claude", "reviewer"),
                    agent(4, "Dan", "codex", "reviewer")},
                   {peer_edge(1, 2), peer_edge(1, 3), peer_edge(1, 4)}));
  l.host.set_hold(2, "over its usage limit");
  bw::TaskContract reroute;
  reroute.reroute = true;
  const auto task = sent(l.answer(1, send_task("Bob", "Review.", std::nullopt, reroute)));
  // Dan runs the same program as Bob, so he is preferred over Carol.
  EXPECT_EQ(task.recipient, "terminal-4");
  EXPECT_EQ(task.rerouted, "Bob can't take it now: over its usage limit; Dan took it");
  EXPECT_EQ(task.state, bw::TaskState::Delivered);
  EXPECT_EQ(l.host.typed_into(4).size(), 1u);
}

TEST(BridgeSend, ASubstituteThatCannotBeTypedIntoIsNeverReportedAsHavingTakenTheTask) {
  Layer l(three_agents());
  l.host.set_hold(2, "over its usage limit");
  // Carol passes what stand_in looks at, so she is chosen; that she can't be typed into comes out
  // in deliver.
  l.host.fail_typing(3, "terminal-3 is not running");
  bw::TaskContract reroute;
  reroute.reroute = true;
  const auto task = sent(l.answer(1, send_task("Bob", "Review.", std::nullopt, reroute)));
  // send_task writes Carol in as recipient before it types, because the typed text is made from
  // the record. When typing fails it puts Bob back, clears `rerouted` and keeps his hold as the
  // reason.
  EXPECT_EQ(task.recipient, "terminal-2");
  EXPECT_FALSE(task.rerouted.has_value());
  EXPECT_EQ(task.held, "over its usage limit");
  EXPECT_EQ(l.host.audits().size(), 1u);
  // deliver tells the sender of a failure unless the record is marked as rerouted. The task still
  // waits for Bob, so there is nothing to report to Alice.
  EXPECT_TRUE(l.host.typed_into(1).empty());

  // The tick tries again and still says nothing about Carol taking it.
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_TRUE(l.host.typed_into(1).empty());
  EXPECT_EQ(l.bridge.tasks().records[0].delivery.recipient, "terminal-2");

  // Once Carol can be typed into, the tick hands it to her and tells Alice.
  l.host.fail_typing(3, std::nullopt);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  const auto& stored = l.bridge.tasks().records[0].delivery;
  EXPECT_EQ(stored.recipient, "terminal-3");
  EXPECT_EQ(stored.state, bw::TaskState::Delivered);
  ASSERT_EQ(l.host.typed_into(1).size(), 1u);
  EXPECT_EQ(l.host.typed_into(1)[0].text, "[korvale] Bob can't take it now: over its usage limit; Carol took it");
  EXPECT_FALSE(l.host.typed_into(1)[0].submit);
}

TEST(BridgeSend, AFailedTypingLeavesThePendingTaskForNextTaskAndTellsTheSender) {
  Layer l(three_agents());
  l.host.fail_typing(2, "the terminal's input is full");
  const auto task = sent(l.answer(1, send_task("Bob", "Go.")));
  EXPECT_EQ(task.state, bw::TaskState::Pending);
  // Failed typing is not a hold: deliver returns false and `held` stays empty. Nothing is being
  // waited for, so the recipient has to ask for the task.
  EXPECT_FALSE(task.held.has_value());
  ASSERT_EQ(l.host.typed_into(1).size(), 1u);
  EXPECT_EQ(l.host.typed_into(1)[0].text, "Automatic terminal delivery failed: the terminal's input is full");
  EXPECT_FALSE(l.host.typed_into(1)[0].submit);

  const auto next = l.answer(2, Cmd::NextTask{0});
  ASSERT_TRUE(next.get_if<Resp::NextTask>()->task.has_value());
  EXPECT_EQ(next.get_if<Resp::NextTask>()->task->id, task.id);
  EXPECT_EQ(l.bridge.tick(l.host), 0u) << "a task taken with next_task is not typed in again";
}

// A shell takes its tasks with `korvale next`; an agent whose terminal
// does not run has its task held until it runs again.
TEST(BridgeSend, NothingIsTypedIntoAShellOrAStoppedTerminal) {
  Layer l(topology({agent(1, "Alice"), agent(2, "Sh", "shell"), agent(3, "Off")}, {peer_edge(1, 2), peer_edge(1, 3)}));
  l.host.set_running(3, false);
  const auto to_shell = sent(l.answer(1, send_task("Sh", "p")));
  EXPECT_EQ(to_shell.state, bw::TaskState::Pending);
  // A shell meets neither condition under which send_task sets a hold, so its task is pending with
  // no reason given.
  EXPECT_FALSE(to_shell.held.has_value());
  const auto to_stopped = sent(l.answer(1, send_task("Off", "p")));
  EXPECT_EQ(to_stopped.state, bw::TaskState::Pending);
  // An agent that is typed into when it runs does get a hold, which keeps the task for a later
  // tick.
  EXPECT_EQ(to_stopped.held, "its terminal is not running");
  EXPECT_TRUE(l.host.typed().empty());
}

TEST(BridgeSend, TextFromAnotherAgentReachesTheTerminalWithoutControlCharacters) {
  Layer l(three_agents());
  // The literal is split because a hex escape takes in every hex digit after it, and the 2 would
  // become part of \x9b. Dropping the control characters leaves their visible remains, such as
  // "[201~" without the escape that would make it end a bracketed paste.
  const std::string prompt =
      "ok\x1b[201~\r\x03\x07rm -rf /\n\tdone\x7f\xc2\x9b"
      "2J\xff";
  l.answer(1, send_task("Bob", prompt));
  const auto typed = l.host.typed_into(2);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_NE(typed[0].text.find("ok[201~rm -rf /\n\tdone2J"), std::string::npos) << typed[0].text;
  for (const char c : typed[0].text) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative and fail the
    // first check.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 || b == '\n' || b == '\t') << "control byte " << int(b);
    EXPECT_NE(b, 0x7f);
  }
  // The stored task keeps what the sender wrote.
  EXPECT_EQ(l.bridge.tasks().records[0].delivery.prompt, prompt);
}

TEST(SafeText, ForTerminalKeepsTextTabsAndLineFeedsOnly) {
  // std::string and not a C string, because the last input holds a zero byte and needs its length
  // given: 3 + 1 + 4 = 8.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\tb\nc", "a\tb\nc"},
      {"line\r\nnext", "line\nnext"},
      {"\x1b]52;c;aGk=\x07", "]52;c;aGk="},
      {"\xc2\x9b"
       "31m red",
       "31m red"},  // U+009B, CSI
      {"\x9b"
       "31m",
       "31m"},  // a lone byte that is not UTF-8
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      {std::string("nul\0byte", 8), "nulbyte"},
  };
  // The filter has to work on characters and not on single bytes. The check mark holds the bytes
  // 0x9c and 0x93, which lie in the same range as the dropped 0x9b, and it must come through
  // whole.
  for (const auto& c : cases) EXPECT_EQ(safe_text::for_terminal(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace bridge_core
