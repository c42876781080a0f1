// The agent sheet without a window: opening from nodes, the controls, the
// save's commands and refusals, the argument text's round trip and the
// session finder over transcript files in the agents' own layouts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "korvale-desktop/canvas/agent_sheet/arguments.h"
#include "korvale-desktop/canvas/agent_sheet/offered_models.h"
#include "korvale-desktop/canvas/agent_sheet/session_finder.h"
#include "korvale-desktop/canvas/agent_sheet/sheet.h"
#include "korvale-desktop/canvas/agent_sheet/sheet_roots.h"
#include "korvale-desktop/canvas/agent_sheet/view.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::agent_sheet {
namespace {

namespace cmd = app_core::command;
namespace preset = model::node::preset;
using Args = std::vector<std::string>;
using test_support::TempDir;

// Leaves agent_preset unset, which the sheet treats as a plain shell; tests that need an agent set
// the preset themselves. The fixed id lets them compare whole commands.
model::StoredNode terminal(std::string title = "Agent 1") {
  model::StoredNode node;
  node.id = model::NodeId{7};
  node.kind = model::NodeKind::Terminal;
  node.title = std::move(title);
  return node;
}

// For saves that are expected to succeed. A refusal is recorded as a failure with its message and
// gives an empty list, so the caller's own checks still run instead of reading a missing value.
std::vector<app_core::AppCommand> saved(const AgentSheet& sheet, const model::StoredNode& node) {
  auto commands = save_commands(sheet, node, crew::manifests::built_in());
  EXPECT_TRUE(commands) << commands.error();
  return commands.value_or(std::vector<app_core::AppCommand>{});
}

// The sheet holds the arguments as one editable text, so showing and reading must be exact
// inverses. The cases cover what a plain join with spaces would lose: empty arguments, white space
// inside an argument (the non-breaking space included), both kinds of quotes and backslashes.
TEST(AgentSheetArguments, ShownTextReadsBackToTheSameArguments) {
  const std::vector<Args> cases = {
      {},
      {"--flag", "two words", "x"},
      {""},
      {"a", "", "b"},
      {"it's"},
      {"say \"hi\""},
      {"both ' and \""},
      {"\"", "'", "\"'\"'"},
      {"tab\there", "new\nline", "nbsp\u00a0inside"},
      {"back\\slash", "\\\"", "--x='y z'"},
  };
  for (const Args& args : cases) {
    const std::string text = show_arguments(args);
    EXPECT_EQ(read_arguments(text), args) << text;
  }
  // The round trip alone would also pass if every argument were quoted; this pins that quotes
  // appear only where they are needed.
  EXPECT_EQ(show_arguments(Args{"--flag", "two words", "x"}), "--flag \"two words\" x");
}

// Covers text a user may type but show_arguments would not write. Quotes join with the letters
// around them, so a'b c'd is the single argument ab cd. An unclosed quote runs to the end of the
// text, so the apostrophe in it's fine swallows the space and gives its fine. A backslash escapes
// nothing: it stays in the argument and the quote after it still opens a stretch.
TEST(AgentSheetArguments, ReadingFollowsTheQuoteRules) {
  const std::vector<std::pair<std::string, Args>> cases = {
      {"a'b c'd", {"ab cd"}},
      {"it's fine", {"its fine"}},
      {"x '' y", {"x", "", "y"}},
      {"\\\"a b\"", {"\\a b"}},
      {"   ", {}},
      {"  a   b ", {"a", "b"}},
      {"\"it's\" 'say \"x\"'", {"it's", "say \"x\""}},
  };
  for (const auto& [text, args] : cases) EXPECT_EQ(read_arguments(text), args) << text;
}

// A node that is not a terminal gives no sheet, a terminal without a preset gives a shell's sheet,
// and an agent's stored choices must all arrive in the sheet's fields.
TEST(AgentSheetState, OpensFromTheNodeOfEachKind) {
  model::StoredNode note = terminal();
  note.kind = model::NodeKind::MarkdownNote;
  EXPECT_FALSE(open_from(note, 1));

  model::StoredNode bare = terminal();
  auto shell = open_from(bare, 1);
  ASSERT_TRUE(shell);
  EXPECT_TRUE(shell->is_shell());
  EXPECT_EQ(shell->name_text, "Agent 1");
  EXPECT_FALSE(shell->sessions);
  EXPECT_FALSE(shell->looking);

  // Each optional setting gets a value here, so a field that open_from fails to carry over shows
  // up as a mismatch below.
  model::StoredNode agent = terminal();
  agent.agent_preset = preset::Codex{};
  agent.host = "build-box";
  agent.agent_role = "Reviewer";
  agent.agent_model = "gpt-6-sol";
  agent.agent_account_id = "acct";
  agent.agent_launch.skip_permissions = true;
  agent.agent_launch.extra = {"--flag", "two words"};
  agent.orchestrator = true;
  auto sheet = open_from(agent, 2);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->preset, model::node::AgentPreset(preset::Codex{}));
  EXPECT_EQ(sheet->host, "build-box");
  EXPECT_EQ(sheet->role, "Reviewer");
  EXPECT_EQ(sheet->model, "gpt-6-sol");
  EXPECT_EQ(sheet->account, "acct");
  EXPECT_TRUE(sheet->skip_permissions);
  EXPECT_TRUE(sheet->orchestrator);
  EXPECT_EQ(sheet->args_text, "--flag \"two words\"");
  // The serial is the caller's second argument handed back, here 2 where the shell's sheet was
  // opened with 1.
  EXPECT_EQ(sheet->serial, 2u);
}

// A model and an account belong to one program, so keeping opus or a Claude account after a switch
// to Codex would save a choice that does not fit. A role is independent of the program and
// survives.
TEST(AgentSheetState, ProgramSwitchClearsModelAndAccountButKeepsTheRole) {
  model::StoredNode agent = terminal();
  agent.agent_preset = preset::ClaudeCode{};
  agent.agent_role = "Builder";
  agent.agent_model = "opus";
  agent.agent_account_id = "work";
  auto sheet = open_from(agent, 1);
  sheet->choose_program(preset::Codex{});
  EXPECT_EQ(sheet->role, "Builder");
  EXPECT_FALSE(sheet->model);
  EXPECT_FALSE(sheet->account);
}

// SetAgentOptions is sent even when nothing changed; the other commands appear only for a
// difference between sheet and node.
TEST(AgentSheetSave, UnchangedSheetsSendOnlyTheOptions) {
  struct Case {
    const char* what;
    model::StoredNode node;
  };
  // The arguments pass through the sheet's text and back before they are compared with the node's.
  // If an empty argument or a mix of quotes were lost on the way, an untouched sheet would send
  // SetLaunchExtra as well.
  model::StoredNode with_args = terminal();
  with_args.agent_preset = preset::Codex{};
  with_args.agent_launch.extra = {"--flag", "two words", "x", "", "it's", "q\"'q"};
  std::vector<Case> cases = {{"no preset", terminal()}, {"arguments of every shape", with_args}};
  for (const Case& c : cases) {
    auto sheet = open_from(c.node, 1);
    const auto commands = saved(*sheet, c.node);
    // Stops the test before commands[0] is read from an empty list.
    ASSERT_EQ(commands.size(), 1u) << c.what;
    EXPECT_TRUE(std::holds_alternative<cmd::SetAgentOptions>(commands[0])) << c.what;
  }
}

// Changes every part of the sheet that has a command of its own and compares the whole list, so
// the order of the commands is checked as well as their contents.
TEST(AgentSheetSave, ChangesBecomeTheCommandsInOrder) {
  model::StoredNode node = terminal();
  node.agent_preset = preset::Shell{};  // written out explicitly
  node.agent_launch.extra = {"--old"};
  node.agent_session = model::node::AgentSession{.id = "A"};
  auto sheet = open_from(node, 1);
  sheet->name_text = "  Builder one ";
  // Has to come before choose_account, because choosing a program clears the account. The node
  // already stores Shell, yet a command is expected: a shell is saved as no preset, so the
  // explicit value becomes nullopt.
  sheet->choose_program(preset::Shell{});
  sheet->choose_role(std::string("Builder"));
  sheet->choose_account(std::string("work"));
  // Blank text reads as no arguments, which differs from the stored --old and so gives
  // SetLaunchExtra with an empty list.
  sheet->args_text = "   ";
  sheet->choose_host(std::string("box"));
  sheet->session_text = " B ";
  sheet->toggle_orchestrator();

  const auto commands = saved(*sheet, node);
  const model::NodeId id = node.id;
  // Name and session id arrive trimmed. The new session B takes the account chosen in the same
  // save and keeps the replaced id A as previous_id. The true in SetAgentOptions comes from
  // toggle_orchestrator.
  const std::vector<app_core::AppCommand> expected = {
      cmd::RenameNode{id, "Builder one"},
      cmd::SetAgentPreset{id, std::nullopt},
      cmd::SetAgentOptions{id, "Builder", std::nullopt, true, false},
      cmd::SetAgentAccount{id, "work"},
      cmd::SetLaunchExtra{id, {}},
      cmd::SetNodeHost{id, "box"},
      cmd::SetAgentSession{id, model::node::AgentSession{.id = "B",
                                                         .account_id = "work",
                                                         .id_source = model::node::IdSource::Reported,
                                                         .previous_id = "A",
                                                         .launched = true,
                                                         .pick = false}},
  };
  EXPECT_EQ(commands, expected);
}

// A refused save returns text for the user instead of commands. The same sheet is mended and
// broken again step by step, so each refusal has a single cause.
TEST(AgentSheetSave, RefusalsAreTheSheetsMessage) {
  model::StoredNode node = terminal();
  node.agent_preset = preset::ClaudeCode{};
  auto sheet = open_from(node, 1);
  // Spaces alone count as no name, since the name is trimmed before use.
  sheet->name_text = "   ";
  sheet->choose_model(std::string("opus"));
  auto refused = save_commands(*sheet, node, crew::manifests::built_in());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNeedsName);

  // The name is valid again, so the next refusal can only come from the arguments.
  sheet->name_text = "Agent 1";
  sheet->args_text = "--resume x";
  refused = save_commands(*sheet, node, crew::manifests::built_in());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Extra arguments: argument --resume is managed by Korvale");

  // A shell has no manifest: its arguments pass unchecked.
  sheet->choose_program(preset::Shell{});
  // args_text still holds --resume x, the very text refused a moment ago under Claude Code.
  EXPECT_TRUE(save_commands(*sheet, node, crew::manifests::built_in()));
}

// Both arguments are in milliseconds. Ages are rounded down to whole units: 90'000 ms is a minute
// and a half and reads as 1 min, and 72 hours read as 3 days.
TEST(AgentSheetView, AgesReadAsTheCanvasSaysThem) {
  const int64_t now = 10'000'000'000;
  EXPECT_EQ(ago(now - 30'000, now), "just now");
  // A time ahead of now, as a file from a machine with a faster clock may have, must not give a
  // negative age.
  EXPECT_EQ(ago(now + 5'000, now), "just now");
  EXPECT_EQ(ago(now - 90'000, now), "1 min ago");
  EXPECT_EQ(ago(now - 3 * 3600'000, now), "3 h ago");
  EXPECT_EQ(ago(now - 72 * 3600'000LL, now), "3 days ago");
}

// ---- the session finder

void write(const std::filesystem::path& path, const std::string& text, int age_seconds) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement. The time has to be set after
  // that, because writing would move it back to the present and spoil the ages the ordering tests
  // rely on.
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::seconds(age_seconds));
}

// The first record carries neither folder nor session id, so the finder has to read past it. The
// arguments are pasted in unescaped and must already be valid inside a JSON string.
std::string claude_line(const std::string& id, const std::string& cwd, const std::string& prompt) {
  return "{\"type\":\"summary\",\"summary\":\"x\"}\n"
         "{\"type\":\"user\",\"cwd\":\"" + cwd + "\",\"sessionId\":\"" + id +
         "\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"" + prompt + "\"}]}}\n";
}

// The first user message is context added by the agent, not something the user typed, and must not
// be reported as the first prompt. The real prompt follows twice, as a message and as an event.
std::string codex_lines(const std::string& id, const std::string& cwd, const std::string& prompt) {
  return "{\"type\":\"session_meta\",\"payload\":{\"id\":\"" + id + "\",\"cwd\":\"" + cwd + "\"}}\n"
         "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":"
         "[{\"type\":\"input_text\",\"text\":\"<environment_context>x</environment_context>\"}]}}\n"
         "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":"
         "[{\"type\":\"input_text\",\"text\":\"" + prompt + "\"}]}}\n"
         "{\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\",\"message\":\"" + prompt + "\"}}\n";
}

// Keeps the order of the result, so comparing the ids also checks the sorting.
std::vector<std::string> ids(const std::vector<SessionSummary>& found) {
  std::vector<std::string> out;
  for (const auto& s : found) out.push_back(s.id);
  return out;
}

TEST(SessionFinder, RootsFollowTheAgentsVariablesAndNeverTheWorkingFolder) {
  TempDir disk;
  const auto h = disk / "h", u = disk / "u", c1 = disk / "c1", c2 = disk / "c2";
  // Only these folders exist: h has no Claude folder and u has nothing but Claude folders, which
  // decides the lists expected below.
  for (const auto& folder : {h / ".codex" / "sessions", h / ".gemini" / "tmp", h / ".copilot" / "session-state",
                             u / ".claude" / "projects", u / ".config" / "claude" / "projects", c1 / "projects",
                             c2 / "projects"}) {
    std::filesystem::create_directories(folder);
  }
  crew::launch::LaunchEnvironment env;
  EXPECT_TRUE(default_roots(env).empty());
  env.home = h.string();
  // A blank codex_home counts as unset, so the sessions folder under home is still expected.
  env.codex_home = "  ";
  // Blank and relative items name no folder: the sheet never reads below
  // whatever folder the desktop was started in.
  env.claude_config_dir = " " + c1.string() + " ,, relative, " + c2.string() + " ";
  const std::vector<TranscriptRoot> expected = {
      {c1 / "projects", TranscriptKind::Claude},
      {c2 / "projects", TranscriptKind::Claude},
      {h / ".codex" / "sessions", TranscriptKind::Codex},
      {h / ".gemini" / "tmp", TranscriptKind::Gemini},
      {h / ".copilot" / "session-state", TranscriptKind::Copilot},
  };
  EXPECT_EQ(default_roots(env), expected);
  // usage_home takes the place of home: nothing under h is expected any more, though home is still
  // set. Without claude_config_dir both of Claude's usual folders are used, and the relative
  // codex_home gives no root.
  env.usage_home = u.string();
  env.claude_config_dir.reset();
  env.codex_home = "relative-codex";
  EXPECT_EQ(default_roots(env), (std::vector<TranscriptRoot>{
                                    {u / ".claude" / "projects", TranscriptKind::Claude},
                                    {u / ".config" / "claude" / "projects", TranscriptKind::Claude},
                                }));
  // A relative usage_home does not fall back to home; it leaves no roots.
  env.usage_home = "relative-home";
  EXPECT_TRUE(default_roots(env).empty());
}

// File names and ages are deliberately out of step: rollout-a is 300 seconds old, b 10 and c 100,
// so newest first means b, c, a, an order that sorting by name in either direction cannot give.
TEST(SessionFinder, FindsTheProjectsSessionsNewestFirst) {
  TempDir home;
  const std::string project = "/work/proj";
  const auto codex = home / ".codex" / "sessions" / "2026" / "12" / "19";
  write(codex / "rollout-a.jsonl", codex_lines("c-old", project, "first task"), 300);
  // The folder's trailing slash must not hide the session. The escaped \n is a line break inside
  // the JSON string, and only the prompt's first line is expected back.
  write(codex / "rollout-b.jsonl", codex_lines("c-new", project + "/", "second task\\nmore"), 10);
  write(codex / "rollout-c.jsonl", codex_lines("c-mid", project, ""), 100);
  write(codex / "rollout-d.jsonl", codex_lines("c-else", "/elsewhere", "other"), 5);
  // The newest file is unreadable as JSON; it has to be passed over without ending the search.
  write(codex / "rollout-e.jsonl", "not json\n\x01\xff{", 1);
  const auto claude = home / ".claude" / "projects" / "-work-proj";
  write(claude / "s1.jsonl", claude_line("k-1", project, "fix the bug"), 50);
  // Lies in the folder named after the project but records another working folder. The recorded
  // one decides, so k-2 is not expected.
  write(claude / "s2.jsonl", claude_line("k-2", "/work/other", "nope"), 40);

  crew::launch::LaunchEnvironment env;
  env.home = home.path().string();
  const auto roots = default_roots(env);

  const auto found = find_sessions({roots, TranscriptKind::Codex, project, kSessionLimit});
  EXPECT_EQ(ids(found), (std::vector<std::string>{"c-new", "c-mid", "c-old"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first_prompt, "second task");
  EXPECT_EQ(found[1].first_prompt, "");
  EXPECT_GT(found[0].time_ms, found[1].time_ms);

  const auto claude_found = find_sessions({roots, TranscriptKind::Claude, project, kSessionLimit});
  EXPECT_EQ(ids(claude_found), (std::vector<std::string>{"k-1"}));
  EXPECT_EQ(claude_found[0].first_prompt, "fix the bug");

  EXPECT_EQ(find_sessions({roots, TranscriptKind::Codex, project, 2}).size(), 2u);
  // The filter trims the query and ignores case, and it looks in the prompt; the next line shows
  // that it matches part of an id too.
  EXPECT_EQ(ids(filter_sessions(found, " SECOND ")), (std::vector<std::string>{"c-new"}));
  EXPECT_EQ(ids(filter_sessions(found, "c-o")), (std::vector<std::string>{"c-old"}));
}

// An account with a folder of its own keeps its agent's transcripts there:
// its sessions are found beside the home's.
TEST(SessionFinder, AnOwnFolderAccountsSessionsAreFoundBesideTheHomes) {
  TempDir home;
  TempDir state;
  const std::string project = "/work/proj";
  write(home / ".claude" / "projects" / "-work-proj" / "h.jsonl", claude_line("home-1", project, "from home"), 20);
  write(state / "accounts" / "work" / "projects" / "-work-proj" / "a.jsonl",
        claude_line("account-1", project, "from the account"), 10);
  crew::launch::LaunchEnvironment env;
  env.home = home.path().string();
  const model::node::AgentPreset claude{preset::ClaudeCode{}};
  // The account's id, work, names its folder under the state folder's accounts, where the second
  // transcript was written.
  const ::agents::accounts::AgentAccount own{"work", "claude_code", "Work", ::agents::accounts::OwnFolder{}};
  const auto found = [&](const std::optional<::agents::accounts::AgentAccount>& account) {
    return ids(find_sessions(
        {sheet_roots(env, claude, account, state.path()), TranscriptKind::Claude, project, kSessionLimit}));
  };
  // Sessions from both roots are merged by age: the account's is 10 seconds old, the home's 20.
  EXPECT_EQ(found(own), (std::vector<std::string>{"account-1", "home-1"}));
  // Keys, another program's account or none: the home's only.
  auto keys = own;
  keys.credential = ::agents::accounts::KeyPool{1, false};
  auto codex = own;
  codex.preset = "codex";
  for (const auto& account :
       {std::optional(keys), std::optional(codex), std::optional<::agents::accounts::AgentAccount>()}) {
    EXPECT_EQ(found(account), (std::vector<std::string>{"home-1"}));
  }
  // Without a state folder the account's path cannot be formed, so the roots fall back to the
  // default ones.
  EXPECT_EQ(sheet_roots(env, claude, own, std::nullopt), default_roots(env)) << "no state folder, no account folder";
}

}  // namespace
}  // namespace korvale_desktop::canvas::agent_sheet

namespace korvale_desktop::canvas::agent_sheet {
namespace {

// A model is offered only if each list in force names it. The comparison ignores case but not
// spaces, and the result keeps the manifest's order and spelling: GPT-5-MINI before GPT-5 still
// yields gpt-5, gpt-5-mini.
TEST(AgentSheetModels, OnlyTheModelsEveryPolicyInForceAllowsAreOffered) {
  ::agents::manifest::Manifest manifest;
  manifest.models = {"gpt-5", "o3", "gpt-5-mini"};
  const auto policy_of = [](std::optional<std::vector<std::string>> org,
                            std::optional<std::vector<std::string>> managed) {
    // An empty list and a missing one are opposites here: the empty list allows no model, the
    // missing one sets no limit.
    entitlement::Effective policy;
    if (org) policy.org = entitlement::OrgPolicy{.allowed_models = std::move(org)};
    if (managed) policy.managed = entitlement::OrgPolicy{.allowed_models = std::move(managed)};
    return policy;
  };
  using Models = std::vector<std::string>;
  struct Case {
    std::string_view what;
    entitlement::Effective policy;
    Models offered;
  };
  const std::vector<Case> cases = {
      {"no policy", {}, {"gpt-5", "o3", "gpt-5-mini"}},
      {"no list of models", policy_of(std::nullopt, std::nullopt), {"gpt-5", "o3", "gpt-5-mini"}},
      {"a list in capitals, in its own order",
       policy_of(Models{"GPT-5-MINI", "GPT-5"}, std::nullopt),
       {"gpt-5", "gpt-5-mini"}},
      {"both lists", policy_of(Models{"gpt-5", "o3"}, Models{"o3", "gpt-5-mini"}), {"o3"}},
      {"an empty list", policy_of(std::nullopt, Models{}), {}},
      {"a trailing space matches nothing", policy_of(Models{"o3 "}, std::nullopt), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offered_models(&manifest, c.policy), c.offered) << c.what;
  }
  // With no manifest there are no models to choose from, whatever the policy says.
  EXPECT_TRUE(offered_models(nullptr, {}).empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas::agent_sheet
