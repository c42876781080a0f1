/*
 * Checks how a World attributes calls to a terminal, project, layer, role and task, and which
 * words stand for the result. Most tests start from terminal_world, send one call through
 * attribute_one and compare either the whole Attribution or the fields that matter. The call's
 * session and time pick the binding, the binding's peer leads to the role and the task window, and
 * the working folder is used only when no binding fits. root_of and the word functions are also
 * tested directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::BindingSource;
using facts::Call;

// Times are in milliseconds, so this is one minute; the tests write their times as multiples of
// it.
constexpr int64_t kMin = 60'000;

Call call(std::string session, int64_t at, std::optional<std::string> cwd = std::nullopt,
          facts::Kind kind = facts::Kind::Call) {
  Call c;
  // The key must be made before session is moved into the call.
  c.key = session + ":" + std::to_string(at);
  c.agent = usage::Agent::ClaudeCode;
  c.session = std::move(session);
  c.at_ms = at;
  c.cwd = std::move(cwd);
  c.kind = kind;
  return c;
}

Attribution attribute_one(const World& w, const Call& c) {
  const auto all = w.attribute_all(std::vector<Call>{c});
  EXPECT_EQ(all.size(), 1u);
  // EXPECT_EQ does not stop the test, so an empty result has to be caught here before the first
  // element is read.
  return all.empty() ? Attribution{} : all[0];
}

// A world with one terminal on a layer, its role, a bridge task delivered to
// it and one project root.
World terminal_world() {
  World w;
  // Session "s" is bound only from 10 minutes on, which leaves room for calls before its binding;
  // the others are bound from 0. "bad-peer" does not parse as a peer id, and "ws:c:2" names no
  // layer.
  w.bindings = {{"ws:c@fix:1", usage::Agent::ClaudeCode, "s", 10 * kMin, BindingSource::Hook},
                {"ws:c@fix:1", usage::Agent::ClaudeCode, "launched", 0, BindingSource::Launch},
                {"bad-peer", usage::Agent::ClaudeCode, "odd", 0, BindingSource::Launch},
                {"ws:c:2", usage::Agent::ClaudeCode, "plain", 0, BindingSource::Launch}};
  // The last peer has a fact but no role in it, which is a different case from having no fact at
  // all.
  w.peers = {{.peer_id = "ws:c@fix:1", .at_ms = 0, .preset = "claude", .role = "reviewer"},
             {.peer_id = "bad-peer", .at_ms = 0, .preset = "claude", .role = "lead"},
             {.peer_id = "ws:c:2", .at_ms = 0, .preset = "claude"}};
  // Delivered at 20 minutes with no result event, so calls at 25 and 26 minutes fall to this task,
  // under the key made of layer key and task id, "ws:c@fix/t".
  w.task_events = {{.host = "h",
                    .layer_key = "ws:c@fix",
                    .task_id = "t",
                    .event = facts::TaskEventKind::Delivered,
                    .at_ms = 20 * kMin,
                    .sender = "ws:c:9",
                    .recipient = "ws:c@fix:1"}};
  w.roots = {{"proj", "/home/u/proj", std::nullopt}};
  return w;
}

TEST(AttributeAll, ABindingGivesPeerPlaceRoleAndTask) {
  const World w = terminal_world();
  // The folder matches the root of "proj", yet the project comes out as "ws": once a binding is
  // found, the folder is not looked at.
  const Attribution got = attribute_one(w, call("s", 25 * kMin, "/home/u/proj"));
  const Attribution want{.peer_id = "ws:c@fix:1",
                         .project_id = "ws",
                         .canvas_id = "c",
                         .layer_id = "fix",
                         .role = "reviewer",
                         .task_key = "ws:c@fix/t",
                         .attributed_by = AttributedBy::Binding,
                         .task_by = TaskBy::Delivered,
                         .binding_by = BindingBy::Hook};
  EXPECT_EQ(got, want);
  // Before the task was delivered the call has no task.
  const Attribution early = attribute_one(w, call("launched", 5 * kMin));
  EXPECT_EQ(early.binding_by, BindingBy::Launch);
  EXPECT_EQ(early.task_key, std::nullopt);
  EXPECT_EQ(early.task_by, std::nullopt);
}

// The binding of "s" is at 10 minutes. A call at 5 minutes is 5 minutes early and is still given
// to it, as a backfill.
TEST(AttributeAll, ALateBindingCountsForTenMinutesThenTheFolderDecides) {
  const World w = terminal_world();
  const auto five = attribute_one(w, call("s", 5 * kMin, "/home/u/proj/src"));
  EXPECT_EQ(five.peer_id, "ws:c@fix:1");
  EXPECT_EQ(five.binding_by, BindingBy::Backfill);
  EXPECT_EQ(binding_by_word(five.binding_by), "backfill");

  // One minute before 0 is eleven minutes before the binding, past the limit of ten, so the folder
  // decides. "/home/u/proj/src" lies under the root of "proj", and that root names no layer, which
  // gives "base".
  const auto eleven = attribute_one(w, call("s", -1 * kMin, "/home/u/proj/src"));
  const Attribution by_folder{.project_id = "proj", .layer_id = "base", .attributed_by = AttributedBy::Cwd};
  EXPECT_EQ(eleven, by_folder);
  EXPECT_EQ(attributed_by_word(eleven.attributed_by), "cwd");
  EXPECT_EQ(task_by_word(eleven.task_by), "none");
}

// At 25 minutes an ordinary call of this session gets the delivered task, so the missing task here
// is due to the call's kind alone.
TEST(AttributeAll, AnAdjustmentGetsItsTerminalButNeverATask) {
  const World w = terminal_world();
  const auto got = attribute_one(w, call("s", 25 * kMin, std::nullopt, facts::Kind::Adjustment));
  EXPECT_EQ(got.peer_id, "ws:c@fix:1");
  EXPECT_EQ(got.project_id, "ws");
  EXPECT_EQ(got.layer_id, "fix");
  EXPECT_EQ(got.role, "reviewer");
  EXPECT_EQ(got.task_key, std::nullopt);
  EXPECT_EQ(task_by_word(got.task_by), "none");
}

// The peer id cannot be split into project, canvas and layer, so those stay absent. The role is
// looked up by the raw id and is still found. The folder would match "proj", but it does not fill
// the gap, because a binding was found.
TEST(AttributeAll, AMalformedPeerIdKeepsPeerAndRoleOnly) {
  const World w = terminal_world();
  const Attribution want{
      .peer_id = "bad-peer", .role = "lead", .attributed_by = AttributedBy::Binding, .binding_by = BindingBy::Launch};
  EXPECT_EQ(attribute_one(w, call("odd", 5 * kMin, "/home/u/proj")), want);
}

TEST(AttributeAll, RolesFromPeerFactsOnly) {
  World w = terminal_world();
  const auto plain = attribute_one(w, call("plain", 1));
  // A peer fact without a role gives the text "No role", while without any fact, as after the
  // clear below, the role is absent.
  EXPECT_EQ(plain.role, "No role");
  EXPECT_EQ(plain.layer_id, "base");
  w.peers.clear();
  EXPECT_EQ(attribute_one(w, call("plain", 1)).role, std::nullopt);
}

TEST(AttributeAll, OnlyTheLatestCoveringWindowCountsEvenWithoutAKey) {
  World w = terminal_world();
  const std::string peer = "ws:c@fix:1";
  // The terminal is the sender of every event, including the result of "outer"; only the recipient
  // tells its own task from the one it delegated.
  auto event = [&](std::string id, facts::TaskEventKind kind, int64_t at, std::string recipient) {
    return facts::TaskEvent{.host = "h",
                            .layer_key = "ws:c@fix",
                            .task_id = std::move(id),
                            .event = kind,
                            .at_ms = at,
                            .sender = peer,
                            .recipient = std::move(recipient)};
  };
  // Task "outer" runs from 0 to its result at 10 min; meanwhile the terminal
  // delegates "sub", whose result it reads from 15 min in a turn until 40.
  // At 20 min a task prompt names a task no event knows.
  w.task_events = {event("outer", facts::TaskEventKind::Result, 10 * kMin, peer),
                   event("sub", facts::TaskEventKind::Created, 5 * kMin, "ws:c@fix:2")};
  w.prompts = {{peer, 0, facts::PromptKind::Task, "outer"},
               {peer, 15 * kMin, facts::PromptKind::Result, "sub"},
               {peer, 20 * kMin, facts::PromptKind::Task, "unknown"}};
  w.turns = {{peer, 16 * kMin, 40 * kMin, facts::TurnEnd::Done}};

  // Both calls go through one attribute_all, so they share the peer's windows, which are built
  // once for the first call and found again for the second.
  const std::vector<Call> calls = {call("s", 17 * kMin), call("s", 25 * kMin)};
  const auto got = w.attribute_all(calls);
  ASSERT_EQ(got.size(), 2u);
  // At 17 minutes the window of "outer" has already ended with its result at 10. The call is
  // covered by the window opened by reading the result of "sub", and that window carries the key
  // of the delegating task, not of "sub".
  EXPECT_EQ(got[0].task_key, "ws:c@fix/outer");
  EXPECT_EQ(got[0].task_by, TaskBy::Hook);
  // The keyless window from 20 min is the latest to cover 25 min; the result
  // window that covers it too is not used instead.
  EXPECT_EQ(got[1].task_key, std::nullopt);
  EXPECT_EQ(got[1].task_by, std::nullopt);
}

// With neither a binding nor a folder every field stays absent, but the call still gets its entry
// in the result.
TEST(AttributeAll, AnUnboundCallWithoutAFolderHasNothing) {
  const World w = terminal_world();
  const auto got = attribute_one(w, call("nobody", 0));
  EXPECT_EQ(got, Attribution{});
  EXPECT_EQ(attributed_by_word(got.attributed_by), std::nullopt);
  EXPECT_EQ(w.attribute_all(std::vector<Call>{}).size(), 0u);
}

TEST(AttributeAll, OneResultPerCallInOrder) {
  const World w = terminal_world();
  // The middle call has no binding and leaves the loop early by the folder path; it must still
  // take its own place, or the third result would slip out of line with its call.
  const std::vector<Call> calls = {call("s", 25 * kMin), call("nobody", 0, "/home/u/proj"), call("s", 26 * kMin)};
  const auto got = w.attribute_all(calls);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].task_key, "ws:c@fix/t");
  EXPECT_EQ(got[1].attributed_by, AttributedBy::Cwd);
  EXPECT_EQ(got[2].task_key, "ws:c@fix/t");
}

// Trailing slashes are cut before lengths are compared, so "/home/u/proj" and "/home/u/proj//"
// tie. A tie between two projects gives no root, while a tie within one project keeps the first
// root listed, hence "l1". "/home/u/project2" begins with the root's text, but the next byte is
// "e" and not "/", so it is outside. A lone "/" is cut to the empty text, the shortest possible
// match, so it loses to any longer one.
TEST(RootOf, LongestMatchOfWholeFoldersComparedByteForByte) {
  struct Case {
    std::string name;
    std::vector<ProjectRoot> roots;
    std::string cwd;
    std::optional<std::string> project;
    std::optional<std::string> layer = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"longest wins", {{"A", "/home/u/proj", {}}, {"B", "/home/u", {}}}, "/home/u/proj/sub", "A"},
      {"the folder itself", {{"A", "/home/u/proj/", {}}}, "/home/u/proj", "A"},
      {"equal length, two projects",
       {{"A", "/home/u/proj", {}}, {"B", "/home/u/proj//", {}}},
       "/home/u/proj/sub",
       std::nullopt},
      {"equal length, one project",
       {{"A", "/home/u/proj", "l1"}, {"A", "/home/u/proj/", "l2"}},
       "/home/u/proj/x",
       "A",
       "l1"},
      {"a longer match settles an earlier tie",
       {{"A", "/home/u", {}}, {"B", "/home/u/", {}}, {"C", "/home/u/proj", {}}},
       "/home/u/proj",
       "C"},
      {"not a whole folder", {{"A", "/home/u/proj", {}}}, "/home/u/project2", std::nullopt},
      {"a lone / holds every absolute folder", {{"R", "/", {}}}, "/etc", "R"},
      {"a lone / loses to a longer match", {{"R", "/", {}}, {"A", "/etc", {}}}, "/etc/x", "A"},
      // Linux folder names are bytes: case and backslashes tell them apart.
      {"case counts", {{"A", "/home/u/proj", {}}, {"B", "/HOME/U/PROJ/", {}}}, "/home/u/proj/sub", "A"},
      {"upper-case folder", {{"A", "/home/u/proj", {}}}, "/Home/u/proj", std::nullopt},
      {"backslash is a byte", {{"A", "C:\\Work", {}}}, "C:/Work/app", std::nullopt},
      {"backslash matches itself", {{"A", "C:\\Work", {}}}, "C:\\Work/app", "A"},
      {"no roots", {}, "/home", std::nullopt},
  };
  for (const auto& c : cases) {
    World w;
    w.roots = c.roots;
    // The pointer leads into w.roots, so it is valid only while this World lives and its roots are
    // left unchanged.
    const ProjectRoot* root = w.root_of(c.cwd);
    ASSERT_EQ(root != nullptr, c.project.has_value()) << c.name;
    // Reached with a null root only when the row expects none, since the assertion above stops the
    // test on a mismatch.
    if (!root) continue;
    EXPECT_EQ(root->project_id, *c.project) << c.name;
    EXPECT_EQ(root->layer_id, c.layer) << c.name;
  }
}

TEST(AttributionWords, TheStoredWords) {
  EXPECT_EQ(attributed_by_word(AttributedBy::Binding), "binding");
  EXPECT_EQ(attributed_by_word(AttributedBy::Cwd), "cwd");
  EXPECT_EQ(binding_by_word(BindingBy::Launch), "launch");
  EXPECT_EQ(binding_by_word(BindingBy::Hook), "hook");
  // An absent binding has no word at all, whereas an absent task has the word "none".
  EXPECT_EQ(binding_by_word(std::nullopt), std::nullopt);
  EXPECT_EQ(task_by_word(TaskBy::Hook), "hook");
  EXPECT_EQ(task_by_word(TaskBy::Delivered), "delivered");
  // The typed empty optional selects the overload that accepts an absent value; the two lines
  // above pass a plain TaskBy.
  EXPECT_EQ(task_by_word(std::optional<TaskBy>()), "none");
}

}  // namespace
}  // namespace usage_stats::attribute
