/*
 * Runs launch_for end to end on a throwaway computer laid out in a temporary folder, and checks
 * the command it gives, the words of its refusals and the files it leaves or does not leave. A
 * test puts one node in the document with node(), changes the node, the context or files on disk,
 * then calls launch(), which takes the real launch steps over that state. The context, the
 * document and the disk last for the whole test, so one that launches several times has to undo
 * whatever would leak into the next launch. Stub programs stand on the search path to be found,
 * and the tests read the resulting arguments and variables without starting the agent.
 */
#include "korvale-desktop/crew/launch/launch_for.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "agents/resolve/resolve.h"
#include "cli_reference/texts.h"
#include "host_client/endpoint.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::launch {
namespace {

namespace fs = std::filesystem;
namespace preset = model::node::preset;
using model::node::AgentPreset;

// Makes the parent folders first, so a test can name a deep path at once, and replaces a file that
// is already there. The stream is a temporary, closed at the end of its statement, so the text is
// on disk before the mode changes and before any launch reads it.
void write(const fs::path& path, std::string_view text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// True when a and b stand next to each other, in that order, anywhere in the list. Repeated flags
// are handled: in {"-c", "x", "-c", "y"} the pair "-c", "y" is found at i = 2. The bound is
// written i + 1 < size because size - 1 would wrap around on an empty list.
bool has(const std::vector<std::string>& args, std::string_view a, std::string_view b) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == a && args[i + 1] == b) return true;
  }
  return false;
}

bool has(const std::vector<std::string>& args, std::string_view a) { return std::ranges::find(args, a) != args.end(); }

// Gives the first entry of that name, and keeps a variable that is absent (nullopt) apart from one
// set to an empty text.
std::optional<std::string> value(const AgentCommand& command, std::string_view name) {
  for (const auto& [key, v] : command.env) {
    if (key == name) return v;
  }
  return std::nullopt;
}

// A computer of its own: a home, a state root, a project, managed settings
// and stand-in agent programs on the search path, with the korvale tool
// beside the host service.
class AgentLaunchFor : public ::testing::Test {
 public:
  void SetUp() override {
    // opencode, docker and podman are left out on purpose of this list: the refusal tests need
    // programs that the lookup can't find. The execute bit matters, since these files have to pass
    // for installed programs.
    for (const char* program : {"claude", "codex", "copilot", "gemini", "grok"}) {
      write(bin() / program, "#!/bin/sh\nexit 0\n", true);
    }
    // The korvale tool is looked for beside the host service, so both go in one folder, apart from
    // the agents' search path. The Codex notify test expects this very path in its arguments.
    write(tools() / "korvaled", "#!/bin/sh\n", true);
    write(tools() / "korvale", "#!/bin/sh\n", true);
    fs::create_directories(project());
    fs::create_directories(dir.path() / "etc");
    context.programs->set_process_environment({.path = bin().string(), .daemon_path = tools() / "korvaled"});
    context.programs->set_lookup(std::nullopt, std::nullopt, nullptr);
    // Without a state root several steps do nothing: check_sandbox_trust returns early and
    // find_homes sets no instructions folder, so the tests on refusals and written files would
    // prove nothing.
    context.state_root = dir.path() / "state";
    // No agent's own folder variable is set here, so the folders fall back to this home: .claude,
    // .copilot and so on. A test that sets claude_config_dir moves Claude Code's folder away from
    // it.
    context.environment.home = (dir.path() / "home").string();
    // Takes the place of the system's configuration folder, so the managed settings of the machine
    // that runs the tests don't decide their outcome.
    context.etc = dir.path() / "etc";
    document = model::WorkspaceDocument::make({.id = "ws1", .name = "Project", .project_root = project().string()});
  }

  fs::path bin() const { return dir.path() / "bin"; }
  fs::path tools() const { return dir.path() / "tools"; }
  fs::path project() const { return dir.path() / "project"; }
  fs::path home() const { return dir.path() / "home"; }
  // The folder kept for the peer "c1:42" that launch() passes, with the colon turned into a dash.
  // The id there and the name here have to change together, or the checks that nothing was written
  // would pass for the wrong reason.
  fs::path instructions() const { return dir.path() / "state" / "instructions" / "c1-42"; }

  // Replaces every node with one fresh terminal, so options, model, account and session set for an
  // earlier launch are gone, and no second node shares the agent. The reference points into the
  // document: what is changed through it counts for the next launch, and the next call overwrites
  // it.
  model::StoredNode& node(std::optional<AgentPreset> kind) {
    model::StoredNode terminal;
    terminal.id = model::NodeId{42};
    terminal.title = "Agent";
    terminal.width = 480;
    terminal.height = 300;
    terminal.agent_preset = std::move(kind);
    document.nodes = {terminal};
    return document.nodes.front();
  }

  // Needs a call of node() first, since front() of an empty list is undefined. The document is
  // passed as const, so a launch leaves the node as the test set it and can be repeated.
  std::expected<AgentCommand, LaunchError> launch() {
    return launch_for(document, document.nodes.front(), "c1:42", BridgeParts{"ws1", "main", "base"}, context);
  }

  // Declared first and so destroyed last, after the context and the document whose paths lead into
  // it.
  test_support::TempDir dir;
  LaunchContext context;
  model::WorkspaceDocument document;
};

TEST_F(AgentLaunchFor, APlainTerminalRunsTheLoginShellInColour) {
  // A node without a preset and one with the Shell preset have to come out the same.
  for (auto kind : {std::optional<AgentPreset>{}, std::optional<AgentPreset>{preset::Shell{}}}) {
    node(kind);
    auto command = launch();
    ASSERT_TRUE(command) << command.error().text;
    // No program means the terminal's own shell: find_program and wrap_in_sandbox both return
    // early when the built launch names none.
    EXPECT_FALSE(command->program);
    EXPECT_EQ(value(*command, "TERM"), "xterm-256color");
    EXPECT_EQ(value(*command, "COLORTERM"), "truecolor");
    EXPECT_EQ(value(*command, "FORCE_COLOR"), "1");
    // By common convention programs drop colour when NO_COLOR is set, so it has to be taken out of
    // the inherited environment; setting the other variables would not be enough.
    EXPECT_TRUE(std::ranges::find(command->env_remove, "NO_COLOR") != command->env_remove.end());
  }
}

TEST_F(AgentLaunchFor, RefusalsSayWhyAndStartNothing) {
  struct Case {
    std::string name;
    // Gets the fixture by reference, which is why the fixture's members are public: a test body
    // belongs to a derived class, and that can't reach protected members through a reference to
    // the base.
    std::function<void(AgentLaunchFor&)> setup;
    std::string text;
    // A program missing from the search path, which a wider look may find.
    std::optional<std::string> missing = std::nullopt;
  };
  const auto not_installed = agents::resolve::ResolveError::not_installed("opencode").text();
  // Names docker although podman is tried too: when neither is found, container_engine reports the
  // error of the docker lookup.
  const auto no_docker = agents::resolve::ResolveError::not_installed("docker").text();
  const std::vector<Case> cases = {
      {"read-only shell",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::Shell{}}).agent_launch.read_only = true; },
       "Shell can't start: A shell can't be held to read-only (for a review pass or a read-only role); use Claude "
       "Code or Codex"},
      {"read-only custom command",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::Custom{"htop", {}}}).agent_launch.read_only = true; },
       "Custom command can't start: A custom command can't be held to read-only (for a review pass or a read-only "
       "role); use Claude Code or Codex"},
      {"an account without the accounts store",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::ClaudeCode{}}).agent_account_id = "work"; },
       "Claude Code can't start: accounts are not loaded"},
      {"a program that is not installed", [](AgentLaunchFor& t) { t.node(AgentPreset{preset::OpenCode{}}); },
       "OpenCode can't start: " + not_installed, "opencode"},
      {"a blocked subcommand",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::ClaudeCode{}}).agent_launch.extra = {"mcp"}; },
       "Claude Code can't start: `claude mcp` is not an interactive session, so it cannot run in a terminal node"},
      {"a managed argument",
       [](AgentLaunchFor& t) {
         t.node(AgentPreset{preset::Codex{}}).agent_launch.extra = {"-c", "developer_instructions=x"};
       },
       "Codex can't start: argument -c is managed by Korvale"},
      {"a project whose agents run in a container, without an engine",
       [](AgentLaunchFor& t) {
         // The project's setup is checked against what this file remembers. Earlier cases launched
         // agents here without a sandbox, so adding one could count as a change and be refused for
         // that; with the file gone the launch gets as far as looking for an engine.
         fs::remove(t.dir.path() / "state" / "sandbox-trust.json");
         write(t.project() / ".korvale" / "layers.toml", "[sandbox]\nimage = \"node\"\n");
         t.node(AgentPreset{preset::CopilotCli{}});
       },
       "Copilot CLI can't start in its sandbox: Docker is needed (" + no_docker + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A [sandbox] table left by one case would put the next case's agent in a container and change
    // its refusal.
    fs::remove_all(project() / ".korvale");
    c.setup(*this);
    auto command = launch();
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error().kind, LaunchError::Kind::Refused);
    EXPECT_EQ(command.error().text, c.text);
    // Filled by find_program when the agent's own program isn't found. A missing container engine
    // is refused by another way and names no program here, so of these cases OpenCode's alone
    // expects one.
    EXPECT_EQ(command.error().missing_program, c.missing);
    EXPECT_FALSE(fs::exists(instructions()));
  }
}

TEST_F(AgentLaunchFor, AnInvalidLayersFileAndTheManagedSettingsRefuse) {
  write(project() / ".korvale" / "layers.toml", "[sandbox\n");
  node(AgentPreset{preset::Codex{}});
  auto broken = launch();
  ASSERT_FALSE(broken);
  // Compares just the beginning, as the rest is the parser's own wording.
  EXPECT_TRUE(broken.error().text.starts_with("Codex can't start: .korvale/layers.toml is invalid: "))
      << broken.error().text;
  // Has to go before the next part: that one checks no more than the "can't start" prefix, which a
  // refusal over this broken file would satisfy as well.
  fs::remove_all(project() / ".korvale");

  write(dir.path() / "etc" / "claude-code" / "managed-settings.json",
        R"({"permissions":{"disableBypassPermissionsMode":"disable"}})");
  // The setting forbids bypassing permissions, so it refuses just a launch that asks for that;
  // skip_permissions is what makes the two meet.
  node(AgentPreset{preset::ClaudeCode{}}).agent_launch.skip_permissions = true;
  auto managed = launch();
  ASSERT_FALSE(managed);
  EXPECT_TRUE(managed.error().text.starts_with("Claude Code can't start: ")) << managed.error().text;

  // The same file unreadable keeps the administrator's limit.
  write(dir.path() / "etc" / "claude-code" / "managed-settings.json", "{not json");
  // The node still asks to skip permissions from above, so the settings file is the one thing that
  // changed between the two launches.
  EXPECT_FALSE(launch());
}

TEST_F(AgentLaunchFor, ClaudeCodeGetsItsSessionModelInstructionsAndHooks) {
  const std::string id = "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b";
  host_client::endpoint::EndpointInfo info;
  info.hook_port = 43123;
  // The host service's port is read from this file under the state root. It should come back in
  // the hook address in --settings: 43123 here, 43123 there.
  write(dir.path() / "state" / "run" / "korvaled.json", host_client::endpoint::encode(info));
  // pick_hook_port sets a port only if the installed program is at least the version the manifest
  // names for HTTP hooks. The stub prints no version, so one is stored for it.
  context.programs->store_version("claude", "2.1.70");

  auto& claude = node(AgentPreset{preset::ClaudeCode{}});
  // The spaces are there to be trimmed: the argument below has to be exactly "sonnet".
  claude.agent_model = "  sonnet ";
  // The session has an id but was not launched yet, so the id is given with --session-id instead
  // of --resume.
  claude.agent_session = model::node::AgentSession{.id = id};
  auto command = launch();
  ASSERT_TRUE(command) << command.error().text;
  ASSERT_TRUE(command->program);
  const auto& [program, args] = *command->program;
  EXPECT_EQ(program, (bin() / "claude").string());
  EXPECT_TRUE(has(args, "--session-id", id));
  EXPECT_TRUE(has(args, "--model", "sonnet"));
  ASSERT_TRUE(has(args, "--append-system-prompt"));
  auto settings = std::ranges::find(args, "--settings");
  ASSERT_NE(settings, args.end());
  // Makes sure that a value follows the flag before settings[1] reads it.
  ASSERT_NE(settings + 1, args.end());
  EXPECT_NE(settings[1].find("http://127.0.0.1:43123/v1/hook"), std::string::npos);
  context.programs->store_version("claude", std::nullopt);
}

// A new user's first agent: its program has not made its folder yet, and
// the korvale skill is there before it starts all the same, in the folder
// its account or the desktop names; a refused launch writes none, and
// KORVALE_NO_SKILLS keeps it out.
TEST_F(AgentLaunchFor, TheFirstLaunchOfAnAgentInstallsItsSkillBeforeItsFolderExists) {
  const auto skill = [](const fs::path& folder) { return folder / "skills" / "korvale" / "SKILL.md"; };
  ASSERT_FALSE(fs::exists(home() / ".claude"));
  node(AgentPreset{preset::ClaudeCode{}});
  ASSERT_TRUE(launch());
  EXPECT_EQ(test_support::read_text(skill(home() / ".claude")), cli_reference::skill());

  node(AgentPreset{preset::Codex{}});
  ASSERT_TRUE(launch());
  EXPECT_EQ(test_support::read_text(skill(home() / ".codex")), cli_reference::skill());

  // The desktop's variable goes before the default in the home folder, so the skill now lands in a
  // folder that no earlier launch has touched.
  context.environment.claude_config_dir = (dir.path() / "claude-config").string();
  node(AgentPreset{preset::ClaudeCode{}});
  ASSERT_TRUE(launch());
  EXPECT_TRUE(fs::exists(skill(dir.path() / "claude-config")));

  context.environment.claude_config_dir = (dir.path() / "refused").string();
  node(AgentPreset{preset::ClaudeCode{}}).agent_launch.read_only = true;
  document.nodes.front().agent_launch.skip_permissions = true;
  // The search path now leads to a folder with no programs, so find_program refuses. The skill is
  // installed later, in write_agent_files, and so even the configuration folder must not appear.
  context.programs->set_process_environment({.path = (dir.path() / "none").string(), .daemon_path = tools() / "korvaled"});
  EXPECT_FALSE(launch());
  EXPECT_FALSE(fs::exists(dir.path() / "refused"));

  context.programs->set_process_environment({.path = bin().string(), .daemon_path = tools() / "korvaled"});
  context.environment.claude_config_dir = (dir.path() / "opted-out").string();
  // install_skill returns before it works out a folder, and the launch itself still succeeds.
  context.environment.no_skills = true;
  node(AgentPreset{preset::ClaudeCode{}});
  ASSERT_TRUE(launch());
  EXPECT_FALSE(fs::exists(dir.path() / "opted-out" / "skills"));
}

TEST_F(AgentLaunchFor, AClaudeSessionThatNeverWroteItsTranscriptStartsAfresh) {
  const std::string id = "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b";
  // Marked as launched, yet no transcript exists. check_session_kept then clears the mark in the
  // draft's copy of the session, and the same id is used again as a new session's.
  node(AgentPreset{preset::ClaudeCode{}}).agent_session = model::node::AgentSession{.id = id, .launched = true};
  auto fresh = launch();
  ASSERT_TRUE(fresh) << fresh.error().text;
  EXPECT_TRUE(has(fresh->program->second, "--session-id", id));
  EXPECT_FALSE(has(fresh->program->second, "--resume"));

  // The transcript is named after the session id and lies one folder below projects. That folder's
  // name, "-p", has nothing to do with this project's path, and the session is found all the same.
  write(home() / ".claude" / "projects" / "-p" / (id + ".jsonl"), "{}\n");
  auto resumed = launch();
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(has(resumed->program->second, "--resume", id));

  // An id that is not a plain id names no file, whatever the document says.
  write(home() / ".claude" / "x.jsonl", "{}\n");
  // Joined to the projects folder as it stands, "../x" would lead to .claude/x.jsonl, the file
  // just written, and the session would wrongly count as kept.
  document.nodes.front().agent_session->id = "../x";
  auto odd = launch();
  ASSERT_TRUE(odd);
  EXPECT_FALSE(has(odd->program->second, "--resume"));
}

// Gemini CLI and Copilot CLI asked to resume a session they never kept do
// not start at all (exit 42 "No previous sessions found for this project";
// exit 1 "No session, task, or name matched"): such a session starts afresh.
TEST_F(AgentLaunchFor, AGeminiOrCopilotSessionTheAgentNeverKeptStartsAfresh) {
  const std::string id = "89fb2165-1992-4da6-b2ca-b8d3e9ff904c";
  struct Case {
    AgentPreset kind;
    fs::path kept;
    std::string text;
  };
  // Gemini CLI's file name carries just the first eight characters of the id, 89fb2165, with the
  // full id in the first line inside; Copilot CLI names a folder after the whole id. The texts
  // follow those layouts so that the lookups have something real to read.
  const std::vector<Case> cases = {
      {preset::GeminiCli{}, home() / ".gemini/tmp/project/chats/session-2026-12-28T17-01-89fb2165.jsonl",
       R"({"sessionId":")" + id + R"(","projectHash":"6a","kind":"main"})" "\n"
       R"({"id":"u1","type":"user","content":[{"text":"list the files"}]})" "\n"},
      {preset::CopilotCli{}, home() / ".copilot/session-state" / id / "events.jsonl",
       R"({"type":"session.start","data":{"sessionId":")" + id + R"("}})" "\n"},
  };
  for (const auto& c : cases) {
    // Nothing has been kept for this kind yet, so the first launch must not resume. The second
    // differs only in the file written between them.
    node(c.kind).agent_session = model::node::AgentSession{.id = id, .launched = true};
    auto fresh = launch();
    ASSERT_TRUE(fresh) << fresh.error().text;
    EXPECT_FALSE(has(fresh->program->second, "--resume")) << c.kind.key();

    write(c.kept, c.text);
    auto resumed = launch();
    ASSERT_TRUE(resumed) << resumed.error().text;
    EXPECT_TRUE(has(resumed->program->second, "--resume", id)) << c.kind.key();
  }

  // An account's own home is where its sessions are.
  const fs::path account_home = dir.path() / "account";
  // The loop above left this very id in the default home, so a launch that ignored the account's
  // folder would resume here and be caught.
  node(AgentPreset{preset::CopilotCli{}}).agent_session = model::node::AgentSession{.id = id, .launched = true};
  document.nodes.front().agent_account_id = "work";
  struct Home final : AccountsStore {
    fs::path folder;
    std::expected<agents::launch::Account, LaunchError> account_part(const agents::manifest::Manifest&,
                                                                     std::string_view, std::string_view,
                                                                     bool) override {
      agents::launch::Account account;
      // session_written_down looks in the account's variables first, then in the desktop's, then
      // under the home folder.
      account.set.emplace_back("COPILOT_HOME", folder.string());
      return account;
    }
  } accounts;
  accounts.folder = account_home;
  context.accounts = &accounts;
  document.nodes.front().agent_session->account_id = "work";
  auto elsewhere = launch();
  ASSERT_TRUE(elsewhere) << elsewhere.error().text;
  EXPECT_FALSE(has(elsewhere->program->second, "--resume")) << "kept in the default home, not the account's";
  // The account's folder is used as it is, with no .copilot below it; that part is added only to
  // the user's home folder.
  write(account_home / "session-state" / id / "events.jsonl", "{}\n");
  auto in_account = launch();
  ASSERT_TRUE(in_account);
  EXPECT_TRUE(has(in_account->program->second, "--resume", id));
  // The context holds a plain pointer to a local object that ends with this body, while the
  // context lives on in the fixture.
  context.accounts = nullptr;
}

TEST_F(AgentLaunchFor, CopilotGetsItsPluginAndInstructionsInItsOwnFolder) {
  node(AgentPreset{preset::CopilotCli{}});
  auto command = launch();
  ASSERT_TRUE(command) << command.error().text;
  // Both the plugin and the instructions lie in this terminal's folder under the state root, not
  // in the user's .copilot folder, and Copilot is pointed to them by an argument and a variable.
  const auto plugin = instructions() / "copilot-plugin";
  EXPECT_TRUE(has(command->program->second, "--plugin-dir", plugin.string()));
  EXPECT_TRUE(fs::is_regular_file(plugin / "plugin.json"));
  EXPECT_TRUE(fs::is_regular_file(plugin / "hooks.json"));
  EXPECT_TRUE(fs::is_regular_file(instructions() / "AGENTS.md"));
  EXPECT_EQ(value(*command, "COPILOT_CUSTOM_INSTRUCTIONS_DIRS"), instructions().string());
}

// The organisation's policy as the account side would publish it, in a
// policy of the test's own that the launches are handed.
struct PublishedPolicy {
  // The object itself keeps nothing. The policy is owned by the context and stays in force for the
  // launches after it, so it has to be published before the first one.
  PublishedPolicy(LaunchContext& context, entitlement::OrgPolicy org) {
    context.policy = std::make_shared<policy::Policy>();
    context.policy->publish({.org = std::move(org)});
  }
};

TEST_F(AgentLaunchFor, ThePolicyRefusesBeforeAnyFileIsWritten) {
  entitlement::OrgPolicy org;
  org.allowed_presets = {{"codex", "copilot_cli", "gemini_cli"}};
  org.allowed_models = {{"gpt-5"}};
  org.sandbox_required_for_skip = true;
  const PublishedPolicy published(context, org);
  const std::string skip_text =
      "your organisation allows skipping permissions only inside a sandbox; add a [sandbox] to .korvale/layers.toml "
      "or turn skipping off";
  const auto no_docker = agents::resolve::ResolveError::not_installed("docker").text();
  struct Case {
    std::string name;
    std::function<void(AgentLaunchFor&)> setup;
    std::optional<std::string> refusal;  // none: it starts
  };
  const std::vector<Case> cases = {
      {"a kind the organisation does not list", [](AgentLaunchFor& t) { t.node(AgentPreset{preset::ClaudeCode{}}); },
       "Claude Code can't start: your organisation does not allow claude_code agents"},
      {"a custom command",
       [](AgentLaunchFor& t) {
         t.node(AgentPreset{preset::Custom{"htop", {}}});
       },
       "Custom command can't start: your organisation does not allow custom agents"},
      {"a model it does not list",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::CopilotCli{}}).agent_model = "o3"; },
       "Copilot CLI can't start: your organisation does not allow the o3 model"},
      {"skipping permissions outside a sandbox",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::CopilotCli{}}).agent_launch.skip_permissions = true; },
       "Copilot CLI can't start: " + skip_text},
      {"skipping permissions in its sandbox passes the policy",
       [](AgentLaunchFor& t) {
         // The expected refusal is about Docker, a later step than the policy: reaching it shows
         // that the policy accepted skipping permissions inside a sandbox.
         write(t.project() / ".korvale" / "layers.toml", "[sandbox]\nimage = \"node\"\n");
         t.node(AgentPreset{preset::CopilotCli{}}).agent_launch.skip_permissions = true;
       },
       "Copilot CLI can't start in its sandbox: Docker is needed (" + no_docker + ")"},
      {"a read-only launch does not skip permissions",
       [](AgentLaunchFor& t) {
         // Both options are set. Read-only wins, so the policy's sandbox rule for skipping does
         // not apply and the launch starts with no sandbox.
         auto& n = t.node(AgentPreset{preset::GeminiCli{}});
         n.agent_launch.skip_permissions = true;
         n.agent_launch.read_only = true;
       },
       std::nullopt},
      {"a listed model in capitals",
       [](AgentLaunchFor& t) { t.node(AgentPreset{preset::CopilotCli{}}).agent_model = "GPT-5"; }, std::nullopt},
      {"a shell", [](AgentLaunchFor& t) { t.node(AgentPreset{preset::Shell{}}).agent_model = "o3"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project() / ".korvale");
    // Cases with and without a sandbox alternate in one project, and a remembered setup could turn
    // the next case into a refused change of trust.
    fs::remove(dir.path() / "state" / "sandbox-trust.json");
    // A case that starts leaves its instructions here, and a refused case after it would then fail
    // its check that no file exists.
    fs::remove_all(dir.path() / "state" / "instructions");
    c.setup(*this);
    auto command = launch();
    if (c.refusal) {
      ASSERT_FALSE(command);
      EXPECT_EQ(command.error(), LaunchError::refused(*c.refusal));
      EXPECT_FALSE(fs::exists(instructions())) << "a refused launch leaves no file behind";
    } else {
      ASSERT_TRUE(command) << command.error().text;
      // What the refused Copilots would have left: its instructions.
      if (document.nodes.front().agent_preset == AgentPreset{preset::CopilotCli{}}) {
        EXPECT_TRUE(fs::is_regular_file(instructions() / "AGENTS.md"));
      }
    }
  }
}

TEST_F(AgentLaunchFor, CodexChainsTheUsersOwnNotify) {
  write(home() / ".codex" / "config.toml", "notify = [\"notify-send\", \"done\"]\n");
  node(AgentPreset{preset::Codex{}});
  auto command = launch();
  ASSERT_TRUE(command) << command.error().text;
  // An argument given with -c takes the place of the same key in config.toml, so the user's own
  // command has to travel inside it: ["notify-send","done"] becomes the tool, its codex-notify
  // verb, then "notify-send" and "done".
  const std::string expected =
      "notify=[\"" + (tools() / "korvale").string() + "\",\"codex-notify\",\"notify-send\",\"done\"]";
  EXPECT_TRUE(has(command->program->second, "-c", expected));
}

TEST_F(AgentLaunchFor, AReadOnlyGeminiIsHeldToPlanAndGetsItsExtension) {
  node(AgentPreset{preset::GeminiCli{}}).agent_launch.read_only = true;
  auto command = launch();
  ASSERT_TRUE(command) << command.error().text;
  EXPECT_TRUE(has(command->program->second, "--approval-mode", "plan"));
  // Unlike Copilot's plugin, the extension goes into the user's own Gemini folder, below the home
  // folder.
  const auto extension = home() / ".gemini" / "extensions" / "korvale";
  EXPECT_TRUE(fs::is_regular_file(extension / "gemini-extension.json"));
  EXPECT_TRUE(fs::is_regular_file(extension / "hooks" / "hooks.json"));
}

TEST_F(AgentLaunchFor, ACommandForAnotherMachineIsPassedOnAsItStands) {
  auto& custom = node(AgentPreset{preset::Custom{"my-agent", {"--fast"}}});
  // A host makes the launch a remote one. Such a launch is refused if it needs setup files, and a
  // custom command needs none.
  custom.host = "lab";
  auto command = launch();
  ASSERT_TRUE(command) << command.error().text;
  ASSERT_TRUE(command->program);
  // The bare name stays: there is no my-agent on this computer's search path, so looking it up
  // here would refuse the launch.
  EXPECT_EQ(command->program->first, "my-agent");
  EXPECT_EQ(command->program->second, std::vector<std::string>{"--fast"});
  // widen_path skips remote launches, as this computer's search path means nothing on another
  // machine.
  EXPECT_FALSE(value(*command, "PATH"));
}

}  // namespace
}  // namespace korvale_desktop::crew::launch
