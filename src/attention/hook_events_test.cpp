// Hook events as the agents post them, and the status each one leaves.
#include <gtest/gtest.h>

#include <string>

#include "attention/hub.h"
#include "attention/tracker.h"

namespace attention {
namespace {

using Reason = std::optional<std::string>;

// One row of the table: what is posted to a fresh tracker, and what must come back. With `state`
// empty the status must stay exactly as it was. `session` is checked in every row, so "unknown
// event" changes no status and must still report the session "x".
struct HookCase {
  const char* name;
  const char* program;  // decides the tracker's kind
  std::string event;
  std::string payload;
  std::optional<State> state;  // none: the event changes nothing
  // Compared in full with the status's reason; not looked at when `state` is empty.
  Reason reason;
  // Empty means that the hook must produce no Session event at all.
  std::optional<std::string> session;
};

// Every case starts from an agent that printed and is running.
TEST(AttentionHookEvents, EachEventLeavesItsStatus) {
  // Rows that differ in one point show where the cases part. An untyped Notification saying "Do
  // you want to allow this?" must give NeedsApproval, "Build done" NeedsInput, and the type
  // auth_success nothing. Of the two codex turn completions with a thread id, the one from the
  // title thread must leave neither a status nor a session. The broken payload "{oops" must still
  // end the turn, as the event's name is enough for that, but brings no reason and no session.
  const HookCase cases[] = {
      {"claude stop", "claude_code", "Stop",
       R"({"session_id":"5e1","hook_event_name":"Stop","last_assistant_message":"All green."})", State::TurnDone,
       "All green.", "5e1"},
      {"claude prompt", "claude_code", "UserPromptSubmit", R"({"session_id":"5e1","prompt":"go on"})", State::Running,
       std::nullopt, "5e1"},
      {"claude tool", "claude_code", "PreToolUse", R"({"tool_name":"Read"})", State::Running, std::nullopt,
       std::nullopt},
      {"claude permission to run", "claude_code", "PermissionRequest",
       R"({"tool_name":"Bash","tool_input":{"command":"npm publish"}})", State::NeedsApproval,
       "wants to run `npm publish`", std::nullopt},
      {"claude permission without a tool", "claude_code", "PermissionRequest",
       R"({"message":"Claude needs your permission"})", State::NeedsApproval, "Claude needs your permission",
       std::nullopt},
      {"claude idle notification ends a turn it did not see end", "claude_code", "Notification",
       R"({"notification_type":"idle_prompt","message":"Claude is waiting for your input"})", State::TurnDone,
       std::nullopt, std::nullopt},
      {"claude asks a question of its own", "claude_code", "Notification",
       R"({"notification_type":"elicitation_dialog","message":"Pick a database"})", State::NeedsInput,
       "Pick a database", std::nullopt},
      {"claude permission notification", "claude_code", "Notification",
       R"({"notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"})",
       State::NeedsApproval, "Claude needs your permission to use Bash", std::nullopt},
      {"notification of another type", "claude_code", "Notification",
       R"({"notification_type":"auth_success","message":"Signed in"})", std::nullopt, std::nullopt, std::nullopt},
      {"untyped notification that asks for approval", "claude_code", "Notification",
       R"({"message":"Do you want to allow this?"})", State::NeedsApproval, "Do you want to allow this?", std::nullopt},
      {"untyped notification", "claude_code", "Notification", R"({"message":"Build done"})", State::NeedsInput,
       "Build done", std::nullopt},
      {"bare notification", "claude_code", "Notification", "{}", State::NeedsInput, std::nullopt, std::nullopt},
      {"interrupt", "claude_code", "Interrupt", "{}", State::Idle, "interrupted", std::nullopt},
      {"codex turn complete", "codex", "codex-notify",
       R"({"type":"agent-turn-complete","thread-id":"019a","last-assistant-message":"Done."})", State::TurnDone,
       "Done.", "019a"},
      {"codex approval", "codex", "codex-notify", R"({"type":"exec-approval-request"})", State::NeedsApproval,
       std::nullopt, std::nullopt},
      {"codex input", "codex", "codex-notify", R"({"type":"user-input-requested","message":"Pick one"})",
       State::NeedsInput, "Pick one", std::nullopt},
      {"codex other type", "codex", "codex-notify", R"({"type":"token-count"})", std::nullopt, std::nullopt,
       std::nullopt},
      {"codex title thread", "codex", "codex-notify",
       R"({"type":"agent-turn-complete","thread-id":"t2","input-messages":["Generate a concise, single-line task title for this"]})",
       std::nullopt, std::nullopt, std::nullopt},
      {"gemini before agent", "gemini_cli", "BeforeAgent", R"({"sessionId":"g-1","prompt":"hi"})", State::Running,
       std::nullopt, "g-1"},
      {"gemini after agent", "gemini_cli", "AfterAgent", R"({"sessionId":"g-1"})", State::TurnDone, std::nullopt,
       "g-1"},
      {"gemini tool", "gemini_cli", "AfterTool", "{}", State::Running, std::nullopt, std::nullopt},
      {"payload that is not json", "gemini_cli", "AfterAgent", "{oops", State::TurnDone, std::nullopt, std::nullopt},
      {"unknown event", "grok", "PreCompact", R"({"session_id":"x"})", std::nullopt, std::nullopt, "x"},
  };
  // Time is only a number handed to `observe`, so a case covers its 30'000 without any waiting.
  constexpr std::uint64_t t0 = 1'000'000;
  for (const auto& c : cases) {
    // A new tracker for each row, so no status or session carries over from the row before. Its
    // kind comes from `kind_for`: the claude_code and gemini_cli rows run as AgentHooks, the codex
    // rows as Agent.
    Tracker tracker(kind_for(std::string(c.program)), t0);
    tracker.observe(t0, observe::Output{4'000});
    tracker.observe(t0 + 20'000, observe::Tick{});  // past the hook timeout: running or idle by now
    tracker.observe(t0 + 20'100, observe::Output{4'000});
    // Taken after the warm-up, so rows that expect no change are held against the running agent
    // and not against a tracker that has seen nothing.
    const Status before = tracker.status();
    const auto events = tracker.observe(t0 + 30'000, observe::Hook{c.event, c.payload});

    // Stays empty unless the batch holds a Session event; if it held several, the last would
    // count.
    std::optional<std::string> session;
    for (const auto& e : events) {
      if (const auto* s = std::get_if<event::Session>(&e)) session = s->session_id;
    }
    EXPECT_EQ(session, c.session) << c.name;
    // Compares the whole Status, not just its state, and then skips the checks below, which need
    // an expected state.
    if (!c.state) {
      EXPECT_EQ(tracker.status(), before) << c.name;
      continue;
    }
    // Approval and input are the two states in which the agent waits for an answer, so these must
    // carry a prompt, and TurnDone, Running and Idle must not.
    const bool waits = *c.state == State::NeedsApproval || *c.state == State::NeedsInput;
    EXPECT_EQ(tracker.status().prompt.has_value(), waits) << c.name << ": a wait, and only a wait, names its question";
    // The prompt is taken from the actual status, so its content is not tested here, only its
    // presence above. The time must be that of the hook, t0 + 30'000, also in the Running rows,
    // where the agent was running before the hook came.
    EXPECT_EQ(tracker.status(), (Status{*c.state, c.reason, Source::Hook, 95, t0 + 30'000, tracker.status().prompt}))
        << c.name;
  }
}

// Names are matched exactly: "Claude_Code" and "claude" are not "claude_code" and fall through to
// Agent. "codex" is an Agent too, although it posts events of its own, and a missing program
// counts as a shell.
TEST(AttentionHookEvents, KindOfEachProgram) {
  const std::pair<std::optional<std::string>, Kind> cases[] = {
      {std::nullopt, Kind::Shell},
      {"shell", Kind::Shell},
      {"claude_code", Kind::AgentHooks},
      {"gemini_cli", Kind::AgentHooks},
      {"copilot_cli", Kind::AgentHooks},
      {"grok", Kind::AgentHooks},
      {"codex", Kind::Agent},
      {"Claude_Code", Kind::Agent},
      {"claude", Kind::Agent},
  };
  // The fallback text only labels a failure of the row that has no program name.
  for (const auto& [program, kind] : cases) EXPECT_EQ(kind_for(program), kind) << program.value_or("(none)");
}

}  // namespace
}  // namespace attention
