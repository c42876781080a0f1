#include "attention/tracker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

namespace attention {
namespace {

using Reason = std::optional<std::string>;

// A tracker on a clock the test moves.
struct Fixture {
  explicit Fixture(Kind kind, std::uint64_t start = 1'000'000) : tracker(kind, start), t0(start) {}
  Tracker tracker;
  std::uint64_t t0;
  // Observes at t0 + `at`; the events without their question ids and
  // questions, which their own test checks.
  std::vector<Event> at(std::uint64_t at, const Observation& o) {
    auto events = tracker.observe(t0 + at, o);
    for (auto& e : events) {
      if (auto* changed = std::get_if<event::StatusChanged>(&e)) {
        changed->status.prompt.reset();
        changed->status.question.reset();
        changed->status.asked.reset();
      }
    }
    return events;
  }
  // The status without its question id and what it asks.
  Status plain() const {
    Status s = tracker.status();
    s.prompt.reset();
    s.question.reset();
    s.asked.reset();
    return s;
  }
  const Status& status() const { return tracker.status(); }
};

std::vector<Event> statuses(State state, Reason reason, Source source, std::uint8_t confidence, std::uint64_t since) {
  return {event::StatusChanged{Status{state, std::move(reason), source, confidence, since}}};
}

observe::Hook hook(std::string_view name, std::string_view payload = "{}") { return {name, payload}; }

TEST(AttentionTracker, NewAgentRunsOnFirstOutputAndSmallOutputIsGated) {
  Fixture f(Kind::Agent);
  EXPECT_EQ(f.status(), (Status{State::Starting, std::nullopt, Source::Process, 100, f.t0}));
  EXPECT_EQ(f.at(100, observe::Output{10}), statuses(State::Running, std::nullopt, Source::Process, 90, f.t0 + 100));
  EXPECT_TRUE(f.at(300, observe::Output{10}).empty());
  EXPECT_EQ(f.status().since_ms, f.t0 + 100);
}

TEST(AttentionTracker, ShellRunsOnOutputButIsNeverReadNorSettled) {
  Fixture f(Kind::Shell);
  EXPECT_EQ(f.at(100, observe::Output{10}).size(), 1u);
  EXPECT_FALSE(f.tracker.wants_screen(f.t0 + 60'000));
  EXPECT_TRUE(f.at(60'000, observe::Tick{}).empty());
  EXPECT_EQ(f.status().state, State::Running);
}

TEST(AttentionTracker, AgentWithHooksThatPostsNoneIsReadFromItsScreenAfter15Seconds) {
  Fixture f(Kind::AgentHooks);
  EXPECT_TRUE(f.at(100, observe::Output{500}).empty());
  EXPECT_TRUE(f.at(14'000, observe::Output{500}).empty());
  EXPECT_EQ(f.status().state, State::Starting);
  EXPECT_TRUE(f.at(14'999, observe::Tick{}).empty());
  EXPECT_EQ(f.at(15'000, observe::Tick{}),
            statuses(State::Running, "no hook events; watching the screen", Source::Heuristic, 50, f.t0 + 15'000));
  EXPECT_EQ(f.tracker.kind(), Kind::Agent);
  EXPECT_TRUE(f.tracker.wants_screen(f.t0 + 15'500));
}

TEST(AttentionTracker, AgentWithHooksThatNeverPrintedKeepsWaitingForHooks) {
  Fixture f(Kind::AgentHooks);
  EXPECT_TRUE(f.at(60'000, observe::Tick{}).empty());
  EXPECT_EQ(f.tracker.kind(), Kind::AgentHooks);
}

TEST(AttentionTracker, TurnDoneIsSetAsideWhileOutputLooksLikeWorkAndComesBack) {
  Fixture f(Kind::AgentHooks);
  EXPECT_EQ(f.at(1'000, hook("Stop", R"({"last_assistant_message":"done"})")),
            statuses(State::TurnDone, "done", Source::Hook, 95, f.t0 + 1'000));
  EXPECT_TRUE(f.at(4'000, observe::Output{4'000}).empty());  // the hook is under 5 s old
  EXPECT_TRUE(f.at(7'100, observe::Output{1'000}).empty());  // under 2,048 bytes in the window
  EXPECT_EQ(f.at(7'200, observe::Output{4'000}),
            statuses(State::Running, std::nullopt, Source::Heuristic, 60, f.t0 + 7'200));
  EXPECT_TRUE(f.at(15'199, observe::Tick{}).empty());
  EXPECT_EQ(f.at(15'200, observe::Tick{}), statuses(State::TurnDone, "done", Source::Heuristic, 50, f.t0 + 1'000));
}

TEST(AttentionTracker, QuietAgentSettlesIdleButAHookRunningAgentDoesNot) {
  Fixture agent(Kind::Agent);
  agent.at(0, observe::Output{200});
  EXPECT_TRUE(agent.at(7'999, observe::Tick{}).empty());
  EXPECT_EQ(agent.at(8'000, observe::Tick{}),
            statuses(State::Idle, std::nullopt, Source::Heuristic, 40, agent.t0 + 8'000));

  Fixture hooked(Kind::AgentHooks);
  hooked.at(0, hook("PreToolUse"));
  hooked.at(10, observe::Output{200});
  EXPECT_TRUE(hooked.at(60'000, observe::Tick{}).empty());
  EXPECT_EQ(hooked.status().state, State::Running);
}

TEST(AttentionTracker, OutputWakesIdleAndWaitingStatesOnlyPastItsThresholds) {
  struct Case {
    const char* name;
    Kind kind;
    std::string_view hook_name;  // brings the tracker into its state
    std::string_view payload;
    std::uint64_t wait_ms;  // after the hook, before the output
    std::uint64_t bytes;
    bool wakes;
  };
  const Case cases[] = {
      {"idle agent, hook still fresh", Kind::Agent, "Interrupt", "{}", 1'999, 4'000, false},
      {"idle agent", Kind::Agent, "Interrupt", "{}", 2'000, 129, true},
      {"idle agent with hooks, little output", Kind::AgentHooks, "Interrupt", "{}", 3'000, 2'047, false},
      {"idle agent with hooks, much output", Kind::AgentHooks, "Interrupt", "{}", 3'000, 2'048, true},
      {"turn done agent", Kind::Agent, "Stop", "{}", 2'000, 200, true},
      {"waiting by hook stays waiting", Kind::Agent, "Notification", R"({"notification_type":"elicitation_dialog"})",
       9'000, 9'000, false},
  };
  for (const auto& c : cases) {
    Fixture f(c.kind);
    f.at(0, hook(c.hook_name, c.payload));
    f.at(c.wait_ms, observe::Output{c.bytes});
    EXPECT_EQ(f.status().state == State::Running, c.wakes) << c.name;
  }
}

// A question drawn on the screen stays that very question, however much the
// program redraws around it (a key pressed meanwhile answers it), until the
// screen, read once the output settles, shows it gone: back at work, stopped
// at the prompt, or waiting there.
TEST(AttentionTracker, AScreenQuestionStandsThroughOutputUntilItsScreenNoLongerShowsIt) {
  const std::string question = "Do you want to proceed?\n\u276F 1. Yes\n  2. No";
  struct Case {
    Kind kind;
    std::string after;
    Status then;
  };
  const Case cases[] = {
      {Kind::Agent, "\u273B Working\u2026 (esc to interrupt)", {State::Running, std::nullopt, Source::Heuristic, 60}},
      {Kind::AgentHooks,
       "\u273B Working\u2026 (esc to interrupt)",
       {State::Running, std::nullopt, Source::Heuristic, 60}},
      {Kind::AgentHooks,
       "  \u23BF  Interrupted \u00B7 What should Claude do instead?\n\u276F \n",
       {State::Idle, "interrupted", Source::Heuristic, 60}},
      {Kind::Agent, "\u203A Ask Codex to do anything", {State::Idle, std::nullopt, Source::Heuristic, 50}},
  };
  for (const auto& c : cases) {
    Fixture f(c.kind);
    if (c.kind == Kind::AgentHooks) f.at(0, hook("UserPromptSubmit"));
    f.at(100, observe::Output{300});
    f.at(2'000, observe::Screen{question});
    ASSERT_EQ(f.status().state, State::NeedsApproval) << c.after;
    const auto asked = f.status().prompt;
    for (std::uint64_t at = 2'100; at < 4'000; at += 100) {
      EXPECT_TRUE(f.at(at, observe::Output{5'000}).empty()) << c.after << " at " << at;
    }
    ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 3'900 + kScreenSettleMs));
    EXPECT_TRUE(f.at(3'900 + kScreenSettleMs, observe::Screen{question}).empty()) << c.after;
    EXPECT_EQ(f.status().prompt, asked) << c.after;
    f.at(4'500, observe::Output{5'000});
    f.at(4'500 + kScreenSettleMs, observe::Screen{c.after});
    Status then = c.then;
    then.since_ms = f.t0 + 4'500 + kScreenSettleMs;
    EXPECT_EQ(f.plain(), then) << c.after;
  }
}

// A question the agent's hook told of stands over its screen while the hook
// is fresh; then the screen says when it left: the program went back to
// work, or stopped at its prompt (answered where the host did not see it).
// A screen that still asks, or shows neither, keeps it.
TEST(AttentionTracker, AQuestionAHookToldOfLeavesWhenItsScreenShowsItGone) {
  const std::string notified = R"({"notification_type":"permission_prompt","message":"Claude needs your permission"})";
  const std::string interrupted = "  \u23BF  Interrupted \u00B7 What should Claude do instead?\n\u276F \n";
  Fixture f(Kind::AgentHooks);
  f.at(0, hook("UserPromptSubmit"));
  f.at(1'000, hook("Notification", notified));
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  EXPECT_TRUE(f.tracker.wants_screen(f.t0 + 1'000 + kScreenSettleMs)) << "read without new output";
  EXPECT_TRUE(f.at(1'500, observe::Screen{interrupted}).empty()) << "the hook's word is fresh";
  // Drawn, it is said in the screen's words, and still asked; the status
  // says which question it is.
  EXPECT_EQ(f.at(3'100, observe::Screen{"Do you want to proceed?\n\u276F 1. Yes\n  2. No"}),
            statuses(State::NeedsApproval, "Do you want to proceed?", Source::Hook, 95, f.t0 + 1'000));
  EXPECT_TRUE(f.status().question);
  f.at(3'200, observe::Output{3'000});
  EXPECT_TRUE(f.at(3'600, observe::Screen{"  some text\n\u276F \n"}).empty());
  f.at(3'700, observe::Output{3'000});
  EXPECT_EQ(f.at(4'100, observe::Screen{interrupted}),
            statuses(State::Idle, "interrupted", Source::Heuristic, 60, f.t0 + 4'100));
}

// A question a hook told of is said as its screen draws it, once the screen
// shows it, the hook's word fresh or not: the same question, its id kept.
// The program's later word of the wait ("Claude needs your permission")
// changes nothing; a screen that draws no such question, or another kind
// of question, leaves the hook's words.
TEST(AttentionTracker, AQuestionAHookToldOfIsSaidAsItsScreenDrawsIt) {
  const std::string permission = R"({"tool_name":"Bash","tool_input":{"command":"touch a"}})";
  const std::string notified = R"({"notification_type":"permission_prompt","message":"Claude needs your permission"})";
  const std::string drawn = " Do you want to proceed?\n \u276F 1. Yes\n   2. No\n\n tab to amend \u00B7 esc to cancel";
  Fixture f(Kind::AgentHooks);
  f.at(0, hook("UserPromptSubmit"));
  f.at(1'000, hook("PermissionRequest", permission));
  ASSERT_EQ(f.status().reason, "wants to run `touch a`");
  const auto asked = f.status().prompt;
  ASSERT_TRUE(asked);
  EXPECT_TRUE(f.at(1'200, observe::Screen{"  \u273B Working\u2026 (esc to interrupt)"}).empty());
  EXPECT_EQ(f.at(1'400, observe::Screen{drawn}),
            statuses(State::NeedsApproval, "Do you want to proceed?", Source::Hook, 95, f.t0 + 1'000));
  EXPECT_EQ(f.status().prompt, asked);
  EXPECT_TRUE(f.at(4'000, hook("Notification", notified)).empty());
  EXPECT_EQ(f.status().reason, "Do you want to proceed?");
  EXPECT_EQ(f.status().prompt, asked);

  // Told by the notification alone: its words stand until the screen shows
  // the question, and a question that needs input is not this one.
  Fixture told(Kind::AgentHooks);
  told.at(0, hook("UserPromptSubmit"));
  told.at(1'000, hook("Notification", notified));
  EXPECT_TRUE(told.at(1'200, observe::Screen{"Which file?\n\u276F 1. a.txt\n  2. b.txt"}).empty());
  EXPECT_EQ(told.status().reason, "Claude needs your permission");
  EXPECT_EQ(told.at(1'400, observe::Screen{drawn}),
            statuses(State::NeedsApproval, "Do you want to proceed?", Source::Hook, 95, told.t0 + 1'000));
}

// A Deny is Esc at a request for approval, and every program stops its turn
// for it: the agent is interrupted from the key on. What the program draws
// for its stop, the end of the refused tool call and its notification of the
// question, posted late, change nothing; its turn's end says the same; work
// on its screen says the Esc did not stop it.
TEST(AttentionTracker, ADenyLeavesTheAgentInterruptedThroughWhatFollowsIt) {
  const std::string notified = R"({"notification_type":"permission_prompt","message":"Claude needs your permission"})";
  const std::string stopped = "\u2500\u2500\u2500\u2500\n\u276F\n\u2500\u2500\u2500\u2500";
  Fixture f(Kind::AgentHooks);
  f.at(0, hook("UserPromptSubmit"));
  f.at(1'000, hook("Notification", notified));
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  EXPECT_EQ(f.at(1'300, observe::Answer{.cancel = true}),
            statuses(State::Idle, "interrupted", Source::Heuristic, 60, f.t0 + 1'300));
  EXPECT_TRUE(f.at(1'400, observe::Output{5'000}).empty());
  EXPECT_TRUE(f.at(1'500, hook("Notification", notified)).empty());
  EXPECT_TRUE(f.at(1'600, hook("PostToolUse")).empty());
  ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 1'400 + kScreenSettleMs));
  EXPECT_TRUE(f.at(1'400 + kScreenSettleMs, observe::Screen{stopped}).empty());
  f.at(9'000, observe::Tick{});
  EXPECT_TRUE(f.at(10'000, hook("Stop")).empty());
  EXPECT_EQ(f.plain(), (Status{State::Idle, "interrupted", Source::Hook, 95, f.t0 + 10'000}));
  // The next question comes after the hooks of the work that asks it.
  f.at(11'000, hook("UserPromptSubmit"));
  f.at(11'100, hook("PreToolUse"));
  EXPECT_EQ(f.at(11'200, hook("Notification", notified)).size(), 1u);
  EXPECT_EQ(f.status().state, State::NeedsApproval);

  Fixture went_on(Kind::AgentHooks);
  went_on.at(0, hook("UserPromptSubmit"));
  went_on.at(1'000, hook("Notification", notified));
  went_on.at(1'300, observe::Answer{.cancel = true});
  went_on.at(1'400, observe::Output{5'000});
  EXPECT_EQ(went_on.at(1'400 + kScreenSettleMs, observe::Screen{"\u273B Working\u2026 (esc to interrupt)"}),
            statuses(State::Running, std::nullopt, Source::Heuristic, 60, went_on.t0 + 1'400 + kScreenSettleMs));
}

TEST(AttentionTracker, NotificationsAreClassifiedAndHoldBrieflyAgainstTheScreen) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  EXPECT_EQ(f.at(100, observe::Notify{"Claude Code", "Claude needs your permission to use Bash"}),
            statuses(State::NeedsApproval, "Claude Code: Claude needs your permission to use Bash",
                     Source::Notification, 80, f.t0 + 100));
  EXPECT_TRUE(f.at(1'099, observe::Screen{"$ "}).empty());
  EXPECT_EQ(f.at(1'100, observe::Screen{"$ "}).size(), 0u);  // asks nothing, but not a heuristic status
  EXPECT_EQ(f.at(1'200, observe::Notify{std::nullopt, "Build finished"}),
            statuses(State::TurnDone, "Build finished", Source::Notification, 80, f.t0 + 1'200));

  Fixture hooked(Kind::AgentHooks);
  hooked.at(0, hook("PreToolUse"));
  EXPECT_TRUE(hooked.at(1'999, observe::Notify{std::nullopt, "done"}).empty());
  EXPECT_EQ(hooked.at(2'000, observe::Notify{std::nullopt, "done"}).size(), 1u);
}

TEST(AttentionTracker, AnswersAndKeysEndWaiting) {
  Fixture f(Kind::AgentHooks);
  EXPECT_EQ(f.at(0, hook("PermissionRequest", R"({"tool_name":"Bash","tool_input":{"command":"rm -rf build"}})")),
            statuses(State::NeedsApproval, "wants to run `rm -rf build`", Source::Hook, 95, f.t0));
  EXPECT_EQ(f.at(500, observe::Key{}), statuses(State::Running, std::nullopt, Source::Heuristic, 60, f.t0 + 500));
  // Still on the screen and no output since: not raised again.
  EXPECT_TRUE(f.at(3'000, observe::Screen{"Do you want to proceed?\n\u276F 1. Yes\n  2. No"}).empty());

  Fixture input(Kind::Agent);
  input.at(0, hook("Notification", R"({"notification_type":"elicitation_dialog"})"));
  EXPECT_TRUE(input.at(10, observe::Key{}).empty());  // a key answers only an approval
  EXPECT_EQ(input.at(20, observe::Answer{}).size(), 1u);
  EXPECT_TRUE(input.at(30, observe::Answer{}).empty());  // nothing waits any more
}

TEST(AttentionTracker, AnsweredScreenQuestionComesBackOnlyWhenPlainlyStillAsked) {
  const std::string question = "Build the docs too?\nType your answer below";
  const std::string with_menu = "Do you want to proceed?\n\u276F 1. Yes\n  2. No";
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  EXPECT_EQ(f.at(2'000, observe::Screen{question}),
            statuses(State::NeedsInput, "Type your answer below", Source::Heuristic, 60, f.t0 + 2'000));
  f.at(2'100, observe::Answer{});
  f.at(2'200, observe::Output{10});  // output since the answer
  // The prompt is the last line still: raised again.
  EXPECT_EQ(f.at(4'000, observe::Screen{question}).size(), 1u);
  f.at(4'100, observe::Answer{});
  f.at(4'200, observe::Output{10});
  // The answered prompt is no longer the last line: not raised.
  EXPECT_TRUE(f.at(6'000, observe::Screen{question + "\nyes\nworking on it"}).empty());

  Fixture menu(Kind::Agent);
  menu.at(0, observe::Output{300});
  menu.at(2'000, observe::Screen{with_menu});
  menu.at(2'100, observe::Key{});
  menu.at(2'200, observe::Output{10});
  EXPECT_EQ(menu.at(4'000, observe::Screen{with_menu}).size(), 1u);  // a menu still shows
}

TEST(AttentionTracker, AnsweredPromptWithTheAnswerAfterItIsNotAskedAgain) {
  const std::string asked = "Overwrite config.toml? (y/n) ";
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  f.at(2'000, observe::Screen{asked});
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  f.at(2'100, observe::Key{});
  f.at(2'200, observe::Output{3});  // the terminal echoes "y"
  EXPECT_TRUE(f.at(4'000, observe::Screen{asked + "y\n"}).empty());
  EXPECT_EQ(f.status().state, State::Running);
  // The next question is a question of its own.
  f.at(5'000, observe::Output{30});
  EXPECT_EQ(f.at(7'000, observe::Screen{asked + "y\nDelete the old build? (y/n) "}),
            statuses(State::NeedsApproval, "Delete the old build? (y/n)", Source::Heuristic, 60, f.t0 + 7'000));
}

TEST(AttentionTracker, ScreenThatNoLongerAsksMakesAGuessedWaitIdle) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  f.at(2'000, observe::Screen{"Press enter to continue"});
  ASSERT_EQ(f.status().state, State::NeedsInput);
  EXPECT_EQ(f.at(3'000, observe::Screen{"\u2022 Ran make\n\u203A Ask Codex to do anything"}),
            statuses(State::Idle, std::nullopt, Source::Heuristic, 50, f.t0 + 3'000));
}

TEST(AttentionTracker, HookReviewScreenNeedsInput) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  EXPECT_EQ(f.at(2'000, observe::Screen{"Hooks need review\n\n\u276F Trust all and continue"}),
            statuses(State::NeedsInput, "Hooks need review", Source::Heuristic, 60, f.t0 + 2'000));
}

TEST(AttentionTracker, QuestionLineIsTheLowestQuestionThatAsks) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  f.at(2'000, observe::Screen{"\u2502 Do you want to create hello.py? \u2502\n\u2502 \u276F 1. Yes \u2502\n"
                              "\u2502   2. Yes, and don't ask again \u2502\n\u2502   3. No \u2502"});
  EXPECT_EQ(f.status().reason, "Do you want to create hello.py?");

  // A question answered earlier stays on the screen above the one asked now.
  Fixture next(Kind::Agent);
  next.at(0, observe::Output{300});
  next.at(2'000, observe::Screen{"Overwrite config.toml? (y/n) y\nDelete the old build? (y/n) "});
  EXPECT_EQ(next.status().reason, "Delete the old build? (y/n)");
}

TEST(AttentionTracker, HookEventsDecideAndNonJsonPayloadsStillCount) {
  Fixture f(Kind::AgentHooks);
  EXPECT_EQ(f.at(0, hook("Stop", "not json")), statuses(State::TurnDone, std::nullopt, Source::Hook, 95, f.t0));
  EXPECT_TRUE(f.at(10, hook("SomethingNew", R"({"session_id":"s"})")).size() == 1u);  // session, no status
  EXPECT_EQ(f.status().state, State::TurnDone);
}

TEST(AttentionTracker, SessionThenPromptThenStatusAndNoRepeatedSession) {
  Fixture f(Kind::AgentHooks);
  const std::string payload = R"({"session_id":"abc","prompt":"[korvale] Task task-ab12-3 from reviewer: go"})";
  const auto events = f.at(0, hook("UserPromptSubmit", payload));
  const std::vector<Event> expected = {
      event::Session{"abc"},
      event::Prompt{prompt::Task{"task-ab12-3"}},
      event::StatusChanged{Status{State::Running, std::nullopt, Source::Hook, 95, f.t0}},
  };
  EXPECT_EQ(events, expected);
  const auto again = f.at(10, hook("UserPromptSubmit", R"({"session_id":"abc","prompt":"hi"})"));
  EXPECT_EQ(again, (std::vector<Event>{event::Prompt{std::nullopt}}));
}

TEST(AttentionTracker, ExitIsFinalButTheBellStillRings) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  EXPECT_EQ(f.at(10, observe::Exit{false, 2}),
            statuses(State::Failed, "exited with code 2", Source::Process, 100, f.t0 + 10));
  EXPECT_TRUE(f.at(20, observe::Output{5'000}).empty());
  EXPECT_TRUE(f.at(30, hook("Stop")).empty());
  EXPECT_TRUE(f.at(40, observe::Screen{"Do you want to proceed?"}).empty());
  EXPECT_TRUE(f.at(50, observe::Exit{true, 0}).empty());
  EXPECT_EQ(f.at(60, observe::Bell{}), (std::vector<Event>{event::Bell{}}));

  Fixture clean(Kind::Shell);
  EXPECT_EQ(clean.at(0, observe::Exit{true, 0}), statuses(State::Exited, std::nullopt, Source::Process, 100, clean.t0));
}

// A stop the user asked for ends the terminal, whatever the program's code
// or signal: it has not failed.
TEST(AttentionTracker, AnExitOnRequestIsAnEndNotAFailure) {
  const observe::Exit exits[] = {{.success = false, .code = 1, .stopped = true},
                                 {.success = false, .code = 129, .stopped = true},
                                 {.success = true, .code = 0, .stopped = true}};
  for (const auto& exit : exits) {
    Fixture f(Kind::AgentHooks);
    f.at(0, hook("UserPromptSubmit"));
    EXPECT_EQ(f.at(10, exit), statuses(State::Exited, std::nullopt, Source::Process, 100, f.t0 + 10)) << exit.code;
  }
}

TEST(AttentionTracker, ANewSourceAloneReplacesTheStatusSilently) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});  // running, process
  EXPECT_TRUE(f.at(100, hook("PreToolUse")).empty());
  EXPECT_EQ(f.status(), (Status{State::Running, std::nullopt, Source::Hook, 95, f.t0 + 100}));
  EXPECT_TRUE(f.at(200, hook("PostToolUse")).empty());
  EXPECT_EQ(f.status().since_ms, f.t0 + 100);  // same state, reason and source: kept
}

TEST(AttentionTracker, HooksTurnKinds) {
  Fixture shell(Kind::Shell);
  shell.at(0, hook("Stop"));  // any known hook makes a shell an agent with hooks
  EXPECT_EQ(shell.tracker.kind(), Kind::AgentHooks);

  Fixture agent(Kind::Agent);
  agent.at(0, hook("Stop"));  // no turn activity: the kind stays
  EXPECT_EQ(agent.tracker.kind(), Kind::Agent);
  agent.at(10, hook("PreToolUse"));
  EXPECT_EQ(agent.tracker.kind(), Kind::AgentHooks);
  agent.tracker.set_kind(Kind::Agent);  // hooks were seen: stays with hooks
  EXPECT_EQ(agent.tracker.kind(), Kind::AgentHooks);
  agent.tracker.set_kind(Kind::Shell);
  EXPECT_EQ(agent.tracker.kind(), Kind::Shell);
}

TEST(AttentionTracker, HookTableOfStatesSessionStartAndCodexTitles) {
  Fixture f(Kind::AgentHooks);
  EXPECT_EQ(f.at(0, hook("SessionStart")).size(), 1u);
  EXPECT_EQ(f.status().state, State::Idle);
  f.at(10, hook("BeforeTool"));
  EXPECT_TRUE(f.at(20, hook("SessionStart")).empty());  // running by hook: ignored
  EXPECT_TRUE(f.at(30, hook("codex-notify", R"({"type":"agent-turn-complete","thread-id":"t",)"
                                            R"("input-messages":["Generate a concise, single-line task title"]})"))
                  .empty());
  EXPECT_EQ(f.status().state, State::Running);
}

TEST(AttentionTracker, WantsTheScreenOnceAfterEachSettledBurst) {
  struct Case {
    const char* name;
    Kind kind;
    std::string_view hook_name;  // at 4,000 ms; empty: none
    std::uint64_t bytes;         // at 5,000 ms
    State state;
    bool wants;
  };
  const Case cases[] = {
      {"running agent", Kind::Agent, "", 4'000, State::Running, true},
      {"turn done agent", Kind::Agent, "Stop", 4'000, State::TurnDone, true},
      // For a usage limit only: its hooks tell its questions.
      {"idle agent with hooks", Kind::AgentHooks, "Interrupt", 200, State::Idle, true},
      {"running agent with hooks", Kind::AgentHooks, "PreToolUse", 4'000, State::Running, true},
      // Its first questions come before any hook, or after the session's
      // start only.
      {"starting agent with hooks", Kind::AgentHooks, "", 4'000, State::Starting, true},
      {"agent with hooks whose session started", Kind::AgentHooks, "SessionStart", 200, State::Idle, true},
      {"shell", Kind::Shell, "", 4'000, State::Running, false},
  };
  for (const auto& c : cases) {
    Fixture f(c.kind);
    if (!c.hook_name.empty()) f.at(4'000, hook(c.hook_name));
    f.at(5'000, observe::Output{c.bytes});
    ASSERT_EQ(f.status().state, c.state) << c.name;
    EXPECT_FALSE(f.tracker.wants_screen(f.t0 + 5'000 + kScreenSettleMs - 1)) << c.name;
    EXPECT_EQ(f.tracker.wants_screen(f.t0 + 5'000 + kScreenSettleMs), c.wants) << c.name;
    f.at(6'500, observe::Screen{"working"});
    EXPECT_FALSE(f.tracker.wants_screen(f.t0 + 9'000)) << c.name;  // read once per burst
  }
  Fixture fresh(Kind::Agent);
  EXPECT_FALSE(fresh.tracker.wants_screen(fresh.t0 + 60'000));  // nothing printed yet
}

// An agent interrupted at its prompt sends no hook that ends its turn: once
// a person answered its question (or output woke it), its screen shows it
// idle, interrupted, at once; a running status from its own hook is not
// read so, whatever stands above the prompt.
TEST(AttentionTracker, AnInterruptedAgentIsIdleAsSoonAsItsScreenSaysSo) {
  const std::string screen = "  \u23BF  Interrupted \u00B7 What should Claude do instead?\n\u276F \n  ? for shortcuts";
  Fixture f(Kind::AgentHooks);
  f.at(1'000, hook("UserPromptSubmit"));
  f.at(2'000, observe::Output{3'000});
  f.at(2'500, observe::Screen{screen});
  EXPECT_EQ(f.status().state, State::Running) << "its own hook said it runs";
  f.at(3'000, observe::Screen{"Do you want to proceed?\n\u276F 1. Yes\n  2. No"});
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  f.at(3'500, observe::Key{});
  f.at(3'600, observe::Output{400});
  ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 3'600 + kScreenSettleMs));
  f.at(3'600 + kScreenSettleMs, observe::Screen{screen});
  EXPECT_EQ(f.status().state, State::Idle);
  EXPECT_EQ(f.status().reason, "interrupted");
  EXPECT_EQ(f.status().source, Source::Heuristic);
}

// An agent whose session started and whose turn did not is idle, whatever
// it draws after its start; only an agent that posts no turn hooks is read
// as working from a screen that says so.
// Esc denied the question, and the small terminal has no room left for
// the line that says so: once the screen shows no work the agent is
// interrupted all the same. Esc on a question that asks no approval only
// closes it.
TEST(AttentionTracker, AQuestionDeniedWithEscLeavesTheAgentInterruptedWhereverItsMarkGoes) {
  const std::string question = "Do you want to proceed?\n\u276F 1. Yes\n  2. No";
  const std::string prompt = "\u2500\u2500\u2500\u2500\n\u276F\n\u2500\u2500\u2500\u2500";
  struct Case {
    const char* what;
    bool approval;
    std::string after;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"denied, its prompt back", true, prompt, "interrupted"},
      {"denied, still at work", true, "\u273B Working\u2026 (esc to interrupt)", std::nullopt},
      {"a question closed", false, prompt, std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture f(Kind::AgentHooks);
    f.at(1'000, hook("UserPromptSubmit"));
    f.at(2'000, observe::Output{3'000});
    f.at(2'500, observe::Screen{c.approval ? question : "Which file?\n\u276F 1. a.txt\n  2. b.txt"});
    ASSERT_EQ(f.status().state, c.approval ? State::NeedsApproval : State::NeedsInput) << c.what;
    f.at(3'000, observe::Answer{.cancel = true});
    f.at(3'100, observe::Output{3'000});
    ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 3'500)) << c.what;
    f.at(3'500, observe::Screen{c.after});
    if (c.reason) {
      // Interrupted from the Esc on.
      EXPECT_EQ(f.plain(), (Status{State::Idle, c.reason, Source::Heuristic, 60, f.t0 + 3'000})) << c.what;
    } else {
      EXPECT_EQ(f.status().state, State::Running) << c.what;
    }
  }
  // The program's own word that its turn ended, right after the Esc: it was
  // interrupted.
  {
    Fixture f(Kind::AgentHooks);
    f.at(1'000, hook("UserPromptSubmit"));
    f.at(2'000, observe::Output{3'000});
    f.at(2'500, observe::Screen{question});
    f.at(3'000, observe::Answer{.cancel = true});
    f.at(3'200, hook("Stop"));
    EXPECT_EQ(f.plain(), (Status{State::Idle, "interrupted", Source::Hook, 95, f.t0 + 3'200}));
  }
  // Esc at work stops the turn: interrupted too, once the work is gone.
  Fixture f(Kind::AgentHooks);
  f.at(1'000, hook("UserPromptSubmit"));
  f.at(2'000, observe::Answer{.cancel = true});
  f.at(2'100, observe::Output{3'000});
  f.at(2'500, observe::Screen{prompt});
  EXPECT_EQ(f.status().reason, "interrupted");
}

// A key the program let pass unread right after it drew its question: with
// nothing drawn since, the question is asked again (a new id) once
// kAnswerTakenMs passed, so the list offers it again; an answer that was
// taken is not.
// An agent with hooks in a turn, asking from its screen at t0 + 2.5 s.
constexpr std::string_view kAskedOnScreen = "Do you want to proceed?\n\u276F 1. Yes\n  2. No";
void asks_on_screen(Fixture& f) {
  f.at(1'000, hook("UserPromptSubmit"));
  f.at(2'000, observe::Output{3'000});
  f.at(2'500, observe::Screen{kAskedOnScreen});
}

TEST(AttentionTracker, AnAnswerTheProgramDrewNothingForAsksTheQuestionAgain) {
  const std::string question(kAskedOnScreen);
  Fixture f(Kind::AgentHooks);
  asks_on_screen(f);
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  const auto first = f.status().prompt;
  f.at(3'000, observe::Answer{});
  ASSERT_EQ(f.status().state, State::Running);
  f.at(3'200, observe::Tick{});
  EXPECT_FALSE(f.tracker.wants_screen(f.t0 + 3'200));
  f.at(4'600, observe::Tick{});
  ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 4'600));
  f.at(4'600, observe::Screen{question});
  EXPECT_EQ(f.status().state, State::NeedsApproval);
  EXPECT_NE(f.status().prompt, first);

  // Taken: the program drew its work.
  f.at(5'000, observe::Answer{});
  f.at(5'100, observe::Output{3'000});
  f.at(5'500, observe::Screen{"\u273B Working\u2026 (esc to interrupt)"});
  f.at(7'000, observe::Tick{});
  EXPECT_FALSE(f.tracker.wants_screen(f.t0 + 7'000));
  EXPECT_EQ(f.status().state, State::Running);
}

// Right after a Deny the question may stand a moment while the program
// draws around it: that is the answer taking, not the question asked again,
// unless it still stands once a while went by.
TEST(AttentionTracker, AQuestionDrawnOnRightAfterItsAnswerIsNotAskedAgain) {
  const std::string question(kAskedOnScreen);
  Fixture f(Kind::AgentHooks);
  asks_on_screen(f);
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  const auto first = f.status().prompt;
  f.at(3'000, observe::Answer{.cancel = true});
  ASSERT_EQ(f.plain().reason, "interrupted");
  // The program draws a little around the question, which still stands.
  f.at(3'100, observe::Output{3'000});
  ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 3'400));
  EXPECT_TRUE(f.at(3'400, observe::Screen{question}).empty()) << "not asked again";
  EXPECT_EQ(f.status().state, State::Idle);
  // Still standing well after the answer: it was not taken, and is asked
  // again as a question of its own.
  f.at(4'600, observe::Tick{});
  ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 4'600));
  f.at(4'600, observe::Screen{question});
  EXPECT_EQ(f.status().state, State::NeedsApproval);
  EXPECT_NE(f.status().prompt, first);
}

// A usage limit: the agent needs the user, in the program's words. A turn
// that begins (the user types, a prompt is submitted) shows it passed: the
// old notice that climbs the screen holds nothing, until a new one stands
// lower than it did.
TEST(AttentionTracker, AUsageLimitNeedsTheUserUntilATurnLetsItPassAndAgainAtTheNextOne) {
  const std::string notice = "\u25A0 You've hit your usage limit. Try again later.";
  const std::string composer = "\u2500\u2500\u2500\u2500\n\u203A Ask Codex to do anything";
  const auto at_limit = [&](const std::string& above) { return above + notice + "\n\n" + composer; };
  Fixture f(Kind::Agent);
  f.at(1'000, observe::Output{3'000});
  f.at(1'500, observe::Screen{at_limit("\u203A usage limit\n\n")});
  EXPECT_EQ(f.plain(), (Status{State::NeedsInput, "usage limit: You've hit your usage limit. Try again later.",
                               Source::Heuristic, 60, f.t0 + 1'500}));
  // Read again: it stands.
  f.at(2'000, observe::Output{3'000});
  f.at(2'500, observe::Screen{at_limit("\u203A usage limit\n\n")});
  EXPECT_EQ(f.status().state, State::NeedsInput);

  // The user types in its composer: no turn yet, the limit stands (a task
  // held for it stays held, and never lands in the user's draft).
  f.at(2'700, observe::Key{});
  f.at(2'800, observe::Output{3'000});
  f.at(2'900, observe::Screen{at_limit("\u203A usage limit\n\n")});
  EXPECT_EQ(f.status().state, State::NeedsInput);
  // The user asks something else: a turn runs under the old notice.
  f.at(3'000, observe::Answer{});
  EXPECT_EQ(f.status().state, State::Running);
  f.at(3'100, observe::Output{3'000});
  f.at(3'500, observe::Screen{notice + "\n\n\u203A hello\n\n\u2022 Working (esc to interrupt)\n" + composer});
  EXPECT_EQ(f.status().state, State::Running);
  f.at(4'100, observe::Output{3'000});
  f.at(4'500, observe::Screen{notice + "\n\n\u203A hello\n\n\u2022 Hello there.\n\n" + composer});
  EXPECT_NE(f.status().state, State::NeedsInput);

  // The next prompt hits the limit again: a notice lower than the old one.
  f.at(5'000, observe::Answer{});
  f.at(5'100, observe::Output{3'000});
  f.at(5'500, observe::Screen{notice + "\n\n\u203A hello\n\n\u2022 Hello there.\n\n\u203A again\n\n" + at_limit("")});
  EXPECT_EQ(f.status().state, State::NeedsInput);

  // An agent that reports by hooks: read for its limit after its turn's end.
  Fixture hooked(Kind::AgentHooks);
  hooked.at(1'000, hook("UserPromptSubmit"));
  hooked.at(2'000, hook("Stop"));
  hooked.at(2'100, observe::Output{3'000});
  hooked.at(2'500, observe::Screen{"Do you want to proceed?\n\u276F 1. Yes\n  2. No"});
  EXPECT_EQ(hooked.status().state, State::TurnDone) << "its hooks tell its questions";
  hooked.at(3'100, observe::Output{3'000});
  hooked.at(3'500, observe::Screen{at_limit("")});
  EXPECT_EQ(hooked.status().state, State::NeedsInput);
}

// A question drawn without a dialog is what was written since the last key:
// the command that started it is not part of it, nor an earlier question
// the key answered, nor the answer it echoed.
TEST(AttentionTracker, AQuestionWithoutADialogIsWhatWasWrittenSinceTheLastKey) {
  Fixture f(Kind::Agent);
  const std::string typed = "older output\n$ ./clean";
  const std::string first = typed + "\nAbout to remove build-7/\n\nProceed? (y/n) ";
  f.at(0, observe::Typed{observe::Screen{typed}});
  f.at(0, observe::Answer{});
  f.at(100, observe::Output{300});
  f.at(500, observe::Screen{first});
  ASSERT_TRUE(f.status().asked);
  EXPECT_EQ(f.status().asked->said, (std::vector<std::string>{"About to remove build-7/", "Proceed? (y/n)"}));
  f.at(1'000, observe::Typed{observe::Screen{first}});
  f.at(1'000, observe::Answer{});
  f.at(1'100, observe::Output{30});
  f.at(1'500, observe::Screen{first + "y\nAbout to remove build-8/\n\nProceed? (y/n) "});
  ASSERT_TRUE(f.status().asked);
  EXPECT_EQ(f.status().asked->said, (std::vector<std::string>{"About to remove build-8/", "Proceed? (y/n)"}));
}

// A notice the screen showed when the user typed is an old one, wherever
// the program moves it and whatever it drew while it worked (a screen read
// mid-turn that did not show it among its last lines): only a notice drawn
// again after the key is the limit again.
TEST(AttentionTracker, ALimitNoticeShownAtTheLastKeyIsAnOldOne) {
  const std::string notice = "\u25A0 You've hit your usage limit. Try again later.";
  const std::string composer = "\u2500\u2500\u2500\u2500\n\u203A Ask Codex to do anything";
  const std::string asked = "\u203A usage limit\n\n" + notice + "\n\n" + composer;
  Fixture f(Kind::Agent);
  f.at(1'000, observe::Output{3'000});
  f.at(1'500, observe::Screen{asked});
  ASSERT_EQ(f.status().state, State::NeedsInput);
  // A letter typed in the composer is no turn: the limit stands.
  f.at(1'600, observe::Typed{observe::Screen{asked}});
  f.at(1'600, observe::Key{});
  f.at(1'650, observe::Output{10});
  f.at(1'950, observe::Screen{asked + "r"});
  EXPECT_EQ(f.status().state, State::NeedsInput);
  f.at(2'000, observe::Typed{observe::Screen{asked}});
  f.at(2'000, observe::Answer{});
  // At work, the notice pushed out of the last lines, then moved up a row.
  std::string working = "\u203A usage limit\n\n" + notice + "\n\n\u203A run: sleep 6\n";
  for (int k = 0; k < 14; ++k) working += "\u2022 step " + std::to_string(k) + "\n";
  f.at(2'100, observe::Output{3'000});
  f.at(2'500, observe::Screen{working + "\u2022 Working (6s \u2022 esc to interrupt)\n" + composer});
  f.at(8'100, observe::Output{3'000});
  const std::string done = notice + "\n\n\u203A run: sleep 6\n\n\u2022 The command finished.\n\n" + composer;
  f.at(8'500, observe::Screen{done});
  EXPECT_NE(f.status().state, State::NeedsInput) << f.status().reason.value_or("");
  // The next prompt hits the limit again: the notice drawn anew.
  f.at(9'000, observe::Typed{observe::Screen{done}});
  f.at(9'000, observe::Answer{});
  f.at(9'100, observe::Output{3'000});
  f.at(9'500, observe::Screen{notice + "\n\n\u203A run: sleep 6\n\n\u2022 The command finished.\n\n\u203A again\n\n" +
                              notice + "\n\n" + composer});
  EXPECT_EQ(f.status().state, State::NeedsInput);
}

// A call the program retries: the agent works, and its status says what
// fails in its words until a call goes through; a rate limit it waits out
// is a usage limit.
TEST(AttentionTracker, ACallTheProgramRetriesIsSaidWhileItRetries) {
  const std::string footer = "\n\n\u2500\u2500\u2500\u2500\n\u276F\n\u2500\u2500\u2500\u2500";
  Fixture f(Kind::AgentHooks);
  f.at(1'000, hook("UserPromptSubmit"));
  f.at(2'000, observe::Output{3'000});
  f.at(2'500,
       observe::Screen{"\u273B Connection refused (ECONNREFUSED) \u00B7 retrying in 4s \u00B7 attempt 3/10" + footer});
  EXPECT_EQ(f.plain(), (Status{State::Running, "retrying: Connection refused (ECONNREFUSED)", Source::Heuristic, 60,
                               f.t0 + 2'500}));
  f.at(3'000, observe::Output{40});
  f.at(3'500,
       observe::Screen{"\u273B Connection refused (ECONNREFUSED) \u00B7 retrying in 3s \u00B7 attempt 3/10" + footer});
  EXPECT_EQ(f.status().since_ms, f.t0 + 2'500) << "its countdown changes nothing";
  f.at(4'000, observe::Output{40});
  f.at(4'500, observe::Screen{"\u273B Thinking\u2026 (esc to interrupt)" + footer});
  EXPECT_EQ(f.plain(), (Status{State::Running, std::nullopt, Source::Heuristic, 60, f.t0 + 4'500}));

  f.at(5'000, observe::Output{40});
  f.at(5'500, observe::Screen{"\u273B Rate limited \u00B7 retrying in 16s \u00B7 attempt 6/10" + footer});
  EXPECT_EQ(f.plain(), (Status{State::NeedsInput, "usage limit: Rate limited", Source::Heuristic, 60, f.t0 + 5'500}));
}

TEST(AttentionTracker, AnAgentWhoseSessionOnlyStartedIsIdleOnceItsScreenShowsNoWork) {
  struct Case {
    const char* name;
    std::string_view screen;
    State state;
  };
  const Case cases[] = {
      {"welcome", "  Welcome back!\n\n\u276F \n  ? for shortcuts", State::Idle},
      {"Claude working", "\u273B Thinking\u2026 (esc to interrupt)\n\u276F \n", State::Running},
      {"Copilot working", " \u25CF Working esc esc edit prompt\n", State::Running},
      {"Gemini working", " \u2839 Thinking... (esc to cancel, 1s)\n", State::Running},
  };
  for (const auto& c : cases) {
    Fixture f(Kind::AgentHooks);
    f.at(0, hook("SessionStart"));
    ASSERT_EQ(f.status().state, State::Idle) << c.name;
    f.at(3'000, observe::Output{3'000});  // its start-up drawing, past the hook's freshness
    ASSERT_EQ(f.status().state, State::Running) << c.name;
    ASSERT_TRUE(f.tracker.wants_screen(f.t0 + 3'000 + kScreenSettleMs)) << c.name;
    f.at(3'000 + kScreenSettleMs, observe::Screen{c.screen});
    EXPECT_EQ(f.status().state, c.state) << c.name;
  }
  // Once a turn started, its own hook's word stands over a quiet screen.
  Fixture turn(Kind::AgentHooks);
  turn.at(0, hook("SessionStart"));
  turn.at(1'000, hook("UserPromptSubmit"));
  turn.at(4'000, observe::Output{3'000});
  turn.at(4'000 + kScreenSettleMs, observe::Screen{"  Welcome back!\n\n\u276F \n  ? for shortcuts"});
  EXPECT_EQ(turn.status().state, State::Running);
}

TEST(AttentionTracker, EachQuestionGetsAnIdOfItsOwnWhichItKeepsWhileItIsAsked) {
  constexpr std::string_view kProceed = "Do you want to proceed?\n\u276F 1. Yes\n  2. No";
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  EXPECT_FALSE(f.status().prompt) << "working is no question";
  f.at(500, observe::Screen{kProceed});
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  const auto first = f.status().prompt;
  ASSERT_TRUE(first);
  // The agent's own word on the same wait keeps it.
  f.at(2'500, hook("Notification", R"({"notification_type":"permission_prompt","message":"Claude needs you"})"));
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  EXPECT_EQ(f.status().prompt, first);
  // Answered: no question, and the next one is another.
  f.at(3'000, observe::Key{});
  EXPECT_FALSE(f.status().prompt);
  f.at(4'000, observe::Output{300});
  f.at(5'000, observe::Screen{"Do you want to make this edit?\n\u276F 1. Yes\n  2. No"});
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  ASSERT_TRUE(f.status().prompt);
  EXPECT_NE(f.status().prompt, first);
  // Another question read off the screen while still waiting is new too,
  // once it has stood long enough to show that nothing in it moves by
  // itself.
  const auto second = f.status().prompt;
  f.at(6'000, observe::Output{100});
  f.at(6'500, observe::Screen{"Do you want to delete build?\n\u276F 1. Yes\n  2. No"});
  ASSERT_EQ(f.status().state, State::NeedsApproval);
  EXPECT_EQ(f.status().prompt, second) << "a moment for it to show it moves by itself";
  EXPECT_TRUE(f.tracker.wants_screen(f.t0 + 6'500 + kChangeSettleMs));
  f.at(6'500 + kChangeSettleMs, observe::Screen{"Do you want to delete build?\n\u276F 1. Yes\n  2. No"});
  EXPECT_NE(f.status().prompt, second);
  EXPECT_NE(f.status().prompt, first);

  // A tracker started later (a restarted host) never repeats an id.
  Fixture later(Kind::Agent, f.t0 + 10'000);
  later.at(0, observe::Output{300});
  later.at(500, observe::Screen{kProceed});
  ASSERT_TRUE(later.status().prompt);
  EXPECT_NE(later.status().prompt, first);
}

// A question is what it asks: another question (other words, other
// options, the same words asked again below the first) gets an id of its
// own, whoever told of it; the same question redrawn in place, lower down
// or with its cursor moved keeps its id.
TEST(AttentionTracker, AnotherQuestionGetsANewIdWhoeverToldOfIt) {
  constexpr std::string_view kOverwrite = "$ ./sync\nOverwrite data-1.db? (y/n)";
  constexpr std::string_view kProceed7 = "$ ./clean\nAbout to remove build-7/\nProceed? (y/n)";
  constexpr std::string_view kProceed8 = "$ ./clean\nAbout to remove build-8/\nProceed? (y/n)";
  constexpr std::string_view kMenu = "Do you want to proceed?\n\u276F 1. Yes\n  2. No\n\nEsc to cancel";
  constexpr std::string_view kMenuMoved = "Do you want to proceed?\n  1. Yes\n\u276F 2. No\n\nEsc to cancel";
  constexpr std::string_view kCut =
      "Do you want to proceed?\n\u276F 1. Yes\n  2. Yes, always\n\u2193 1 more\n\nEsc to cancel";
  constexpr std::string_view kCutScrolled =
      "Do you want to proceed?\n  2. Yes, always\n\u276F 3. No\n\u2191 1 more\n\nEsc to cancel";
  constexpr std::string_view kCutScrolledElsewhere =
      "Do you want to proceed?\n  2. Yes, drop the table\n\u276F 3. No\n\u2191 1 more\n\nEsc to cancel";
  constexpr std::string_view kLong =
      "Bash command\n  rm -rf /var/tmp/build-cache/of-the-project\nDo you want to proceed?\n\u276F 1. Yes\n  2. No\n\n"
      "Esc to cancel";
  constexpr std::string_view kLongWrapped =
      "Bash command\n  rm -rf /var/tmp/build-cache/of-t\n  he-project\nDo you want to proceed?\n\u276F 1. Yes\n  2. No\n\n"
      "Esc to cancel";
  struct Step {
    std::variant<std::string_view, observe::Notify, observe::Move, observe::Resize> seen;
    bool new_id;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // the first asks
  };
  const observe::Notify told_overwrite{std::nullopt, "Overwrite data-2.db? (y/n)"};
  const Case cases[] = {
      {"the same words asked again after a time-out",
       {{kOverwrite, true}, {"$ ./sync\nOverwrite data-1.db? (y/n)\nOverwrite data-1.db? (y/n)", true}}},
      {"the same words over another line",
       {{kProceed7, true}, {kProceed8, true}, {kProceed8, false}}},
      {"screen and notification taking turns",
       {{kOverwrite, true},
        {told_overwrite, false},
        {"$ ./sync\nOverwrite data-1.db? (y/n)\nOverwrite data-2.db? (y/n)", true},
        {observe::Notify{std::nullopt, "Overwrite data-3.db? (y/n)"}, false},
        {"$ ./sync\nOverwrite data-1.db? (y/n)\nOverwrite data-2.db? (y/n)\nOverwrite data-3.db? (y/n)", true}}},
      {"redrawn in place", {{kMenu, true}, {kMenu, false}, {kMenu, false}}},
      {"its cursor moved", {{kMenu, true}, {observe::Move{}, false}, {kMenuMoved, false}, {kMenu, false}}},
      {"the same question drawn lower down",
       {{kMenu, true}, {std::string_view("\n\nDo you want to proceed?\n\u276F 1. Yes\n  2. No"), false}}},
      {"the same words over other options",
       {{kMenu, true}, {std::string_view("Do you want to proceed?\n\u276F 1. Yes, drop it\n  2. No"), true}}},
      // A small node's list, scrolled by the person's key: the option both
      // drawings share reads the same. Scrolled by nobody, or to other
      // words, it is another question.
      {"a cut list scrolled by a key", {{kCut, true}, {observe::Move{}, false}, {kCutScrolled, false}}},
      {"a cut list scrolled by nobody", {{kCut, true}, {kCutScrolled, true}}},
      {"a cut list scrolled onto another list",
       {{kCut, true}, {observe::Move{}, false}, {kCutScrolledElsewhere, true}}},
      // Wrapped anew after a resize; the same rows without one are other
      // words.
      {"wrapped anew after a resize", {{kLong, true}, {observe::Resize{}, false}, {kLongWrapped, false}}},
      {"wrapped otherwise with no resize", {{kLong, true}, {kLongWrapped, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(Kind::Agent);
    f.at(0, observe::Output{300});
    std::set<std::string> ids;
    std::uint64_t t = 500;
    for (std::size_t k = 0; k < c.steps.size(); ++k, t += 1'000) {
      SCOPED_TRACE(k);
      const auto before = f.status().prompt;
      std::visit(
          [&](const auto& seen) {
            if constexpr (std::is_same_v<std::decay_t<decltype(seen)>, std::string_view>) {
              f.at(t, observe::Output{200});
              f.at(t + kScreenSettleMs, observe::Screen{seen});
              // A change keeps the id a while, time to show that it moves
              // by itself; then the tick reads the screen again.
              t += kScreenSettleMs + kChangeSettleMs;
              f.at(t, observe::Screen{seen});
            } else {
              f.at(t, seen);
            }
          },
          c.steps[k].seen);
      ASSERT_TRUE(f.status().state == State::NeedsApproval) << static_cast<int>(f.status().state);
      ASSERT_TRUE(f.status().prompt);
      EXPECT_EQ(*f.status().prompt != before.value_or(""), c.steps[k].new_id);
      // Unguessable: 128 random bits, never one seen before.
      EXPECT_EQ(f.status().prompt->size(), 32u);
      EXPECT_EQ(f.status().prompt->find_first_not_of("0123456789abcdef"), std::string::npos);
      if (c.steps[k].new_id) {
        EXPECT_TRUE(ids.insert(*f.status().prompt).second);
      }
    }
  }
}

// While the screen draws a question, it says what is asked: a notification
// of other words changes neither the words nor the id.
TEST(AttentionTracker, TheQuestionDrawnIsTheOneToldWhileItIsDrawn) {
  Fixture f(Kind::Agent);
  f.at(0, observe::Output{300});
  f.at(500, observe::Screen{"Do you want to proceed?\n\u276F 1. Yes\n  2. No"});
  const Status drawn = f.status();
  ASSERT_EQ(drawn.reason, "Do you want to proceed?");
  ASSERT_TRUE(drawn.question);
  f.at(3'000, observe::Notify{std::nullopt, "Delete everything? (y/n)"});
  EXPECT_EQ(f.status().reason, drawn.reason);
  EXPECT_EQ(f.status().prompt, drawn.prompt);
  EXPECT_EQ(f.status().question, drawn.question);
}

TEST(AttentionTracker, AnIdleAgentStaysDoneWhenItsIdleNotificationComes) {
  Fixture f(Kind::AgentHooks);
  f.at(0, hook("UserPromptSubmit", R"({"prompt":"go"})"));
  f.at(5'000, hook("Stop", R"({"last_assistant_message":"All green."})"));
  ASSERT_EQ(f.status().state, State::TurnDone);
  EXPECT_TRUE(f.at(65'000, hook("Notification",
                                R"({"notification_type":"idle_prompt","message":"Claude is waiting for your input"})"))
                  .empty());
  EXPECT_EQ(f.status().state, State::TurnDone);
  EXPECT_EQ(f.status().reason, "All green.");
  f.at(66'000, observe::Tick{});
  EXPECT_EQ(f.status().state, State::TurnDone);
}

TEST(AttentionTracker, AClockThatStepsBackChangesNothing) {
  Fixture f(Kind::Agent, 50'000);
  f.at(0, observe::Output{300});
  EXPECT_TRUE(f.tracker.observe(10, observe::Tick{}).empty());
  EXPECT_FALSE(f.tracker.wants_screen(10));
  EXPECT_EQ(f.status().state, State::Running);
}

}  // namespace
}  // namespace attention
