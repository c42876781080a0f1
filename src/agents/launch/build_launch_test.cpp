/*
 * Builds launches from the built-in manifests and compares them with the expected command line,
 * refusal, environment and files. One large table covers the order of arguments and refusals by
 * way of a small printable Outcome; the tests after it look at what Outcome leaves out, such as
 * variables and files, and at the two helpers for id templates and user arguments. Composed texts
 * and hook settings are mostly obtained from the same functions the launch uses, so the tests pin
 * where a piece goes more than how it is worded. The launches are built but not run.
 */
#include "agents/launch/launch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "agents/instructions/compose.h"
#include "agents/instructions/toml_quote.h"
#include "agents/launch/hooks.h"

namespace agents::launch {
namespace {

namespace fs = std::filesystem;
namespace preset = model::node::preset;
using Args = std::vector<std::string>;

// Loaded on first use and kept for the whole run, so the references handed out by manifest_of stay
// valid in every test.
const std::vector<manifest::Manifest>& manifests() {
  static const std::vector<manifest::Manifest> all = *manifest::built_in();
  return all;
}
// The id must be that of a built-in manifest, because the search result is used directly.
const manifest::Manifest& manifest_of(std::string_view id) {
  return *std::ranges::find(manifests(), id, &manifest::Manifest::id);
}

// Joins the parts in the order given, so an expected command line reads from left to right. Each
// inner braced list is one part, which lets literal words and the named constants be mixed.
Args cat(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The text for a terminal that is neither an orchestrator nor has a role. The next two constants
// are built from it, and constants in one file are initialised in written order, so this one has
// to stand before them.
const std::string kCanvas = instructions::compose(true, false, std::nullopt);
const Args kClaudeText = {"--append-system-prompt", kCanvas};
const Args kCodexText = {"-c", "developer_instructions=" + instructions::toml_quote(kCanvas)};
const Args kClaudeHooks = {"--settings", claude_hook_settings()};
// Korvale's own tool runs without Claude Code's own check in every launch
// but a read-only one, whose arguments say so themselves.
const Args kClaudeTool = {"--allowedTools", "Bash(korvale:*)"};
const Args kCopilotTool = {"--allow-tool=shell(korvale:*)"};
// Carries an address, so launches with it use the Linux lists. It has to pass the shape check, or
// the rows that expect a sandbox would fall back to the plain arguments: a w-<hex>.sock name, a
// korvaled.token path and a loopback address other than 127.0.0.1.
const BridgeSandbox kBridge{"/run/k/w-ab.sock", "/run/k/korvaled.token", "127.0.0.3"};

// The account is absent unless given, which matches an input without an account id. The pick
// member is left alone here, so rows about the picker set it themselves.
model::node::AgentSession session(std::optional<std::string> id, bool launched,
                                  std::optional<std::string> account = {}) {
  return {.id = std::move(id), .account_id = std::move(account), .launched = launched};
}

// What a launch gives, or the text of its refusal. The launch's variables
// are compared member by member by the tests that need them, never printed.
struct Outcome {
  // No value stands for a plain shell, but a refusal leaves it empty as well; the refusal text
  // tells the two apart.
  std::optional<std::string> program;
  Args args;
  bool bridge_sandboxed = false;
  std::string refusal;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "program " << o.program.value_or("(shell)") << ", args";
    // Instruction texts and settings are long, so each argument is cut to 60 characters. Two
    // arguments that differ only after that print alike although the comparison fails.
    for (const std::string& a : o.args) out << " [" << a.substr(0, 60) << "]";
    return out << ", sandboxed " << o.bridge_sandboxed << ", refusal " << o.refusal;
  }
};

// Turns either result into one comparable value. A refusal keeps the other members at their
// defaults, so a row that expects one also fails if a launch comes back.
Outcome outcome(const LaunchInput& input) {
  auto launch = build_launch(manifests(), input);
  if (!launch) return {.refusal = launch.error().text()};
  return {launch->program, launch->args, launch->bridge_sandboxed, ""};
}
// Since sandboxed defaults to false, each row that leaves it out also asserts that the launch was
// not marked as bridge-sandboxed.
Outcome ran(std::string program, Args args, bool sandboxed = false) {
  return {std::move(program), std::move(args), sandboxed, ""};
}
Outcome refused(const LaunchError& error) { return {.refusal = error.text()}; }

// Rows with two possible refusals fix which check comes first: "--config=hooks.x" typed for the
// terminal is reported although the account holds "exec", and "-p" is reported before the missing
// read-only support. Variables and files are not part of Outcome and are not compared here.
TEST(BuildLaunch, GoldenCommandLinesAndRefusals) {
  // Read-only and skip arguments are taken from the manifest in the expected lines, so the rows
  // need no change when those lists do.
  const manifest::Manifest& codex = manifest_of("codex");
  const struct {
    std::string_view name;
    // Members left out keep their defaults, so a row names only what its case depends on.
    // Designated initialisers must follow the order in which the members are declared.
    LaunchInput input;
    Outcome want;
  } cases[] = {
      {"shell", {.preset = preset::Shell{}, .options = {.extra = {"ignored"}}}, {}},
      {"shell read-only",
       {.preset = preset::Shell{}, .options = {.read_only = true}},
       refused(LaunchError::not_read_only("A shell"))},
      {"custom keeps its own arguments",
       {.preset = preset::Custom{"htop", {"-d", "5"}},
        .account = {.args = {"--acct"}},
        .options = {.extra = {"exec"}, .skip_permissions = true},
        .model = "m",
        .cli = "/k"},
       ran("htop", {"-d", "5"})},
      {"custom read-only",
       {.preset = preset::Custom{"htop", {}}, .options = {.read_only = true}},
       refused(LaunchError::not_read_only("A custom command"))},
      {"claude mcp subcommand",
       {.preset = preset::ClaudeCode{}, .options = {.extra = {"mcp", "list"}}},
       refused(LaunchError::not_interactive("claude", "mcp"))},
      {"claude mcp after an option",
       {.preset = preset::ClaudeCode{}, .options = {.extra = {"--verbose", "mcp"}}},
       ran("claude", cat({{"--verbose", "mcp"}, kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"codex managed -c value as two words",
       {.preset = preset::Codex{}, .options = {.extra = {"-c", "developer_instructions=x"}}},
       refused(LaunchError::managed_argument("-c"))},
      {"codex managed --config= as one word",
       {.preset = preset::Codex{}, .options = {.extra = {"--config=hooks.x"}}},
       refused(LaunchError::managed_argument("--config=hooks.x"))},
      {"extra arguments checked before the account's",
       {.preset = preset::Codex{}, .account = {.args = {"exec"}}, .options = {.extra = {"--config=hooks.x"}}},
       refused(LaunchError::managed_argument("--config=hooks.x"))},
      {"account arguments checked too",
       {.preset = preset::Codex{}, .account = {.args = {"exec"}}},
       refused(LaunchError::not_interactive("codex", "exec"))},
      {"agent without read-only arguments",
       {.preset = preset::Grok{}, .options = {.read_only = true}},
       refused(LaunchError::not_read_only("Grok"))},
      {"argument refusal before read-only refusal",
       {.preset = preset::Grok{}, .options = {.extra = {"-p"}, .read_only = true}},
       refused(LaunchError::managed_argument("-p"))},
      {"codex resumes as a subcommand, first of all",
       {.preset = preset::Codex{},
        .account = {.args = {"--acct"}},
        .options = {.extra = {"--search"}, .skip_permissions = true},
        .session = session("s-1", true, "a"),
        .account_id = "a",
        .model = "gpt"},
       ran("codex",
           cat({{"resume", "s-1", "--acct", "--dangerously-bypass-approvals-and-sandbox", "--search", "--model", "gpt"},
                kCodexText}))},
      {"session of another account",
       {.preset = preset::Codex{}, .session = session("s-1", true, "a"), .account_id = "b"},
       ran("codex", kCodexText)},
      {"session with an account, node without",
       {.preset = preset::ClaudeCode{}, .session = session("s-1", true, "a")},
       ran("claude", cat({kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"first start under the chosen id",
       {.preset = preset::ClaudeCode{}, .session = session("s-2", false)},
       ran("claude", cat({{"--session-id", "s-2"}, kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"codex has no first-start arguments",
       {.preset = preset::Codex{}, .session = session("s-2", false)},
       ran("codex", kCodexText)},
      {"continue the latest",
       {.preset = preset::ClaudeCode{}, .session = session(std::nullopt, true)},
       ran("claude", cat({{"--continue"}, kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"no continue when the agent is shared",
       {.preset = preset::ClaudeCode{}, .session = session(std::nullopt, true), .agent_shared = true},
       ran("claude", cat({kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"never launched, no id",
       {.preset = preset::ClaudeCode{}, .session = session(std::nullopt, false)},
       ran("claude", cat({kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"picker",
       {.preset = preset::ClaudeCode{},
        .session =
            [] {
              auto s = session("s-3", true);
              // The session has an id too, yet the expected line holds "--resume" without s-3: the
              // picker goes before the id.
              s.pick = true;
              return s;
            }()},
       ran("claude", cat({{"--resume"}, kClaudeTool, kClaudeText, kClaudeHooks}))},
      {"picker without picker arguments falls back to the id",
       {.preset = preset::Grok{},
        .session =
            [] {
              auto s = session("s-3", true);
              // The same request for an agent without picker arguments; here the id is used and
              // "--resume" is followed by s-3.
              s.pick = true;
              return s;
            }()},
       ran("grok", cat({{"--resume", "s-3", "--rules", kCanvas}}))},
      {"blank model", {.preset = preset::Grok{}, .model = " \t "}, ran("grok", {"--rules", kCanvas})},
      {"model trimmed",
       {.preset = preset::Grok{}, .model = "  grok-4.7\n"},
       ran("grok", {"--model", "grok-4.7", "--rules", kCanvas})},
      {"skip flag not in a read-only launch",
       {.preset = preset::ClaudeCode{}, .options = {.skip_permissions = true, .read_only = true}},
       ran("claude", cat({manifest_of("claude_code").read_only, kClaudeText, kClaudeHooks}))},
      {"no instruction text, no terminal tool",
       {.terminal_dir = "/s/instructions/t-1", .preset = preset::CopilotCli{}},
       ran("copilot", kCopilotTool)},
      {"read-only codex, usable bridge, user's sandbox",
       {.preset = preset::Codex{},
        .options = {.extra = {"--sandbox", "workspace-write"}, .read_only = true},
        .bridge = kBridge},
       refused(LaunchError::managed_argument("--sandbox"))},
      {"read-only codex, usable bridge, sandbox chosen by the account",
       {.preset = preset::Codex{},
        .account = {.args = {"--profile=x"}},
        .options = {.read_only = true},
        .bridge = kBridge},
       refused(LaunchError::managed_argument("--profile=x"))},
      {"read-only codex, usable bridge",
       {.preset = preset::Codex{}, .options = {.read_only = true}, .bridge = kBridge},
       ran("codex", cat({bridge_sandbox_args_for(codex, kBridge, true), kCodexText}), true)},
      {"read-only codex, bridge of the wrong shape",
       {.preset = preset::Codex{},
        .options = {.extra = {"--sandbox", "x"}, .read_only = true},
        .bridge = BridgeSandbox{"/s", "/t/korvaled.token", "127.0.0.1"}},
       ran("codex", cat({{"--sandbox", "x"}, codex.read_only, kCodexText}))},
      {"read-only codex, no bridge",
       {.preset = preset::Codex{}, .options = {.read_only = true}},
       ran("codex", cat({codex.read_only, kCodexText}))},
      {"codex, bridge, sandbox left to codex",
       {.preset = preset::Codex{}, .bridge = kBridge, .sandbox_left_to_codex = true},
       ran("codex", cat({bridge_sandbox_args_for(codex, kBridge, false), kCodexText}), true)},
      {"codex, bridge, sandbox not left to codex",
       {.preset = preset::Codex{}, .bridge = kBridge},
       ran("codex", kCodexText)},
      {"codex, bridge, user's sandbox",
       {.preset = preset::Codex{},
        .options = {.extra = {"-s", "read-only"}},
        .bridge = kBridge,
        .sandbox_left_to_codex = true},
       ran("codex", cat({{"-s", "read-only"}, kCodexText}))},
      {"codex, bridge, permissions skipped",
       {.preset = preset::Codex{},
        .options = {.skip_permissions = true},
        .bridge = kBridge,
        .sandbox_left_to_codex = true},
       ran("codex", cat({{codex.skip_flag}, kCodexText}))},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and the name tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.want) << c.name;
}

// The list holds a single manifest, so a preset that is otherwise known has none here. The refusal
// carries the preset's key, the same text the manifests are searched by.
TEST(BuildLaunch, UnknownKindHasNoManifest) {
  const std::vector<manifest::Manifest> only_codex = {manifest_of("codex")};
  auto launch = build_launch(only_codex, {.preset = preset::Grok{}});
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error(), LaunchError::no_manifest("grok"));
}

TEST(BuildLaunch, EnvironmentColoursAfterTheAccount) {
  // One preset for each way through build_launch: the shell, the custom command and an agent with
  // a manifest. All three must come out with the same environment.
  for (const model::node::AgentPreset& kind :
       {model::node::AgentPreset{preset::Shell{}}, {preset::Custom{"x", {}}}, {preset::OpenCode{}}}) {
    const LaunchInput input{
        .preset = kind,
        .account = {.set = {{"XDG_DATA_HOME", "/a/data"}, {"TERM", "dumb"}}, .remove = {"OPENAI_API_KEY"}}};
    auto launch = build_launch(manifests(), input);
    ASSERT_TRUE(launch) << kind.key();
    // Both TERM entries are expected, the account's first. The order is compared too, because the
    // launch's value can only override the account's by coming later.
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", "/a/data"},
                                                                  {"TERM", "dumb"},
                                                                  {"TERM", "xterm-256color"},
                                                                  {"COLORTERM", "truecolor"},
                                                                  {"FORCE_COLOR", "1"}};
    // A plain truth check keeps the values out of the failure output; EXPECT_EQ would print both
    // lists.
    EXPECT_TRUE(launch->env == env) << kind.key();
    // The launch's own removal comes before the account's.
    EXPECT_EQ(launch->env_remove, (Args{"NO_COLOR", "OPENAI_API_KEY"})) << kind.key();
    // The input names neither a terminal folder nor the tool's path, so there is no place for a
    // file and no hook to write.
    EXPECT_TRUE(launch->files.empty());
    EXPECT_FALSE(launch->bridge_sandboxed);
  }
  // A shell is expressed by an absent program, not by an empty name.
  EXPECT_EQ(build_launch(manifests(), {.preset = preset::Shell{}})->program, std::nullopt);
}

TEST(BuildLaunch, CodexHooksInOrderAfterEverythingElse) {
  // The quotes inside the role's text make sure that the instructions need escaping within the
  // quoted override.
  const roles::ResolvedRole role{.name = "Builder", .instructions = "Build \"it\"."};
  const LaunchInput input{.preset = preset::Codex{},
                          .options = {.extra = {"--search"}},
                          .user_notify = {"notify-send", "done"},
                          .model = "gpt",
                          .role = role,
                          .cli = "/opt/korvale",
                          .orchestrator = true,
                          .codex_lifecycle_hooks = true};
  auto launch = build_launch(manifests(), input);
  ASSERT_TRUE(launch);
  const std::string text = instructions::compose(true, true, role);
  // The user's own command travels as further elements of the same array, behind the tool's path
  // and its codex-notify word, so the tool receives it as arguments.
  const Args notify = {"-c", R"(notify=["/opt/korvale","codex-notify","notify-send","done"])"};
  // Typed arguments come first, then model, instructions, notify and last the lifecycle overrides.
  // Because the whole list is compared, an argument added anywhere between them would fail here.
  EXPECT_EQ(launch->args,
            cat({{"--search", "--model", "gpt", "-c", "developer_instructions=" + instructions::toml_quote(text)},
                 notify,
                 codex_hook_overrides()}));

  // Another machine: the tool's path is unknown, the host's shell finds it.
  auto remote = build_launch(manifests(), {.preset = preset::Codex{}, .remote = true});
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->args, cat({kCodexText, {"-c", codex_host_notify()}}));
  // This agent takes its instructions as an argument, which reaches another machine on the command
  // line, so no file is needed.
  EXPECT_TRUE(remote->files.empty());
}

TEST(BuildLaunch, ClaudeSettingsByHookPortAndManagedRestriction) {
  // A port changes which settings text is passed, but not its place at the end of the line.
  EXPECT_EQ(build_launch(manifests(), {.preset = preset::ClaudeCode{}, .hook_port = 4242})->args,
            cat({kClaudeTool, kClaudeText, {"--settings", claude_http_hook_settings(4242)}}));
  // The port is still given, so this shows that the restriction goes before it: "--settings"
  // disappears with its value, and the rest of the line stays the same.
  auto restricted =
      build_launch(manifests(), {.preset = preset::ClaudeCode{}, .hook_port = 4242, .hooks_restricted = true});
  EXPECT_EQ(restricted->args, cat({kClaudeTool, kClaudeText}));
}

TEST(BuildLaunch, HookFilesOfGrokCopilotAndGemini) {
  const std::string cli = "/opt/korvale";
  {
    auto grok = build_launch(manifests(), {.grok_home = "/h/.grok", .preset = preset::Grok{}, .cli = cli});
    ASSERT_TRUE(grok);
    ASSERT_EQ(grok->files.size(), 1u);
    EXPECT_EQ(grok->files[0].path, "/h/.grok/hooks/korvale-session.json");
    EXPECT_EQ(grok->files[0].contents, grok_hook_file(cli));
    // Takes away first the agent's home and then the tool's path. Either one missing is enough for
    // no file, and the launch still succeeds.
    EXPECT_TRUE(build_launch(manifests(), {.preset = preset::Grok{}, .cli = cli})->files.empty());
    EXPECT_TRUE(build_launch(manifests(), {.grok_home = "/h/.grok", .preset = preset::Grok{}})->files.empty());
  }
  {
    const fs::path dir = "/s/instructions/t-1";
    auto copilot = build_launch(manifests(), {.terminal_dir = dir, .preset = preset::CopilotCli{}, .cli = cli});
    ASSERT_TRUE(copilot);
    EXPECT_EQ(copilot->program, "copilot");
    // The plugin argument names the folder and not one of the files in it, and it comes after the
    // argument that allows the tool.
    EXPECT_EQ(copilot->args, (Args{"--allow-tool=shell(korvale:*)", "--plugin-dir", "/s/instructions/t-1/copilot-plugin"}));
    ASSERT_EQ(copilot->files.size(), 3u);
    // Files are listed in the order in which the helpers run: the instructions first, then the two
    // plugin files from the hook wiring.
    EXPECT_EQ(copilot->files[0], (LaunchFile{dir / "AGENTS.md", kCanvas}));
    EXPECT_EQ(copilot->files[1],
              (LaunchFile{dir / "copilot-plugin" / "plugin.json", std::string(copilot_plugin_manifest())}));
    EXPECT_EQ(copilot->files[2], (LaunchFile{dir / "copilot-plugin" / "hooks.json", copilot_hook_file(cli)}));
    // The variable names the folder, not the AGENTS.md inside it. It is the last entry because it
    // is added after the account's and the colour variables.
    EXPECT_EQ(copilot->env.back(),
              (std::pair<std::string, std::string>{"COPILOT_CUSTOM_INSTRUCTIONS_DIRS", dir.native()}));
  }
  {
    // Three homes compete: /h from the input and two entries from the account. The paths expected
    // below start with /acct/g, so the account goes before the input and its first entry before a
    // later one.
    const LaunchInput own_home{.gemini_home = "/h",
                               .preset = preset::GeminiCli{},
                               .account = {.set = {{"GEMINI_CLI_HOME", "/acct/g"}, {"GEMINI_CLI_HOME", "/later"}}},
                               .cli = cli};
    auto gemini = build_launch(manifests(), own_home);
    ASSERT_TRUE(gemini);
    // With no terminal folder there is no rules file and no AGENTS.md, so only the two extension
    // files remain.
    ASSERT_EQ(gemini->files.size(), 2u);
    EXPECT_EQ(gemini->files[0], (LaunchFile{"/acct/g/.gemini/extensions/korvale/gemini-extension.json",
                                            std::string(gemini_extension_manifest())}));
    EXPECT_EQ(gemini->files[1],
              (LaunchFile{"/acct/g/.gemini/extensions/korvale/hooks/hooks.json", gemini_hook_file_for(cli)}));
    // Without the account's variable the input's home is used, and with neither of them no file is
    // listed.
    auto plain = build_launch(manifests(), {.gemini_home = "/h", .preset = preset::GeminiCli{}, .cli = cli});
    EXPECT_EQ(plain->files.at(0).path, "/h/.gemini/extensions/korvale/gemini-extension.json");
    EXPECT_TRUE(build_launch(manifests(), {.preset = preset::GeminiCli{}, .cli = cli})->files.empty());
  }
}

// Korvale's own tool runs without the program asking: by an argument, or
// by a rules file the launch writes in the terminal's folder and names;
// with no such folder (another machine) the file's argument is left out,
// and a read-only launch has its own.
TEST(BuildLaunch, TheOwnToolRunsWithoutAsking) {
  // The folder's name contains the placeholder itself. Code that looked again at text it had just
  // inserted would replace it once more and never come to an end.
  const fs::path dir = "/s/instructions/t-{own_tool_policy}";
  auto gemini = build_launch(manifests(), {.terminal_dir = dir, .preset = preset::GeminiCli{}});
  ASSERT_TRUE(gemini);
  const fs::path rules = dir / "own-tool-policy.toml";
  // Without the tool's path there are no instructions and no hooks for this agent, so the rules
  // file's argument is the whole command line and that file the only one.
  EXPECT_EQ(gemini->args, (Args{"--policy=" + rules.string()}));
  ASSERT_EQ(gemini->files.size(), 1u);
  EXPECT_EQ(gemini->files[0].path, rules);
  EXPECT_EQ(gemini->files[0].contents, *manifest_of("gemini_cli").own_tool_policy);
  // The comparison above would follow any change in the manifest. These two searches pin what the
  // rules must still say: the command they cover and that it is allowed.
  EXPECT_NE(gemini->files[0].contents.find("commandPrefix = \"korvale\""), std::string::npos);
  EXPECT_NE(gemini->files[0].contents.find("decision = \"allow\""), std::string::npos);

  auto far = build_launch(manifests(), {.preset = preset::GeminiCli{}, .remote = true});
  ASSERT_TRUE(far);
  EXPECT_TRUE(far->files.empty());
  // Counts only the arguments of interest, so the check does not depend on what else a remote
  // launch puts on its command line.
  EXPECT_EQ(std::ranges::count_if(far->args, [](const std::string& a) { return a.starts_with("--policy"); }), 0);
  // The terminal folder is given as in the first launch, so it is read_only alone that removes the
  // rules argument.
  auto read_only = build_launch(manifests(), {.terminal_dir = dir, .preset = preset::GeminiCli{},
                                              .options = {.read_only = true}});
  ASSERT_TRUE(read_only);
  EXPECT_EQ(read_only->args, manifest_of("gemini_cli").read_only);

  // An argument that needs no file also works on another machine. It is searched for, not compared
  // by position, because the agent's arguments sit behind the shell script's own.
  auto copilot = build_launch(manifests(), {.preset = preset::CopilotCli{}, .remote = true});
  ASSERT_TRUE(copilot);
  EXPECT_NE(std::ranges::find(copilot->args, "--allow-tool=shell(korvale:*)"), copilot->args.end());
}

TEST(BuildLaunch, RemoteInstructionsFolderThroughTheShellScript) {
  // A second copy of the script text, so a change to the script must be made here as well, along
  // with the length checked below.
  constexpr std::string_view kScript =
      R"(d=$(mktemp -d "${TMPDIR:-/tmp}/korvale-instructions.XXXXXX") && printf '%s\n' "$2" > "$d/AGENTS.md" && export "$1=$d" && shift 2 && exec "$@")";
  ASSERT_EQ(kScript.size(), 141u);
  const LaunchInput input{.preset = preset::CopilotCli{},
                          .options = {.extra = {"--banner"}},
                          .session = session("s-9", true),
                          .model = "gpt",
                          .remote = true};
  auto launch = build_launch(manifests(), input);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->program, "sh");
  // The words after "-c" and the script fill $0, $1 and $2: "korvale", the variable's name and the
  // text. From "copilot" on it is the agent's own command line, in the order of a local launch:
  // session, extra arguments, allowed tool, model.
  EXPECT_EQ(launch->args, (Args{"-c", std::string(kScript), "korvale", "COPILOT_CUSTOM_INSTRUCTIONS_DIRS", kCanvas,
                                "copilot", "--resume", "s-9", "--banner", "--allow-tool=shell(korvale:*)", "--model",
                                "gpt"}));
  EXPECT_TRUE(launch->files.empty());
  // The folder is created by the script and known only on the other machine, so the variable must
  // be exported there. An entry in the launch's environment would name a folder that the script
  // did not make.
  for (const auto& [name, value] : launch->env) EXPECT_NE(name, "COPILOT_CUSTOM_INSTRUCTIONS_DIRS");
}

TEST(LaunchTemplates, SubstituteEveryIdOnce) {
  const Args templates = {"--resume", "{id}", "--x={id}:{id}", "{i d}"};
  // Each {id} is replaced, also twice within one word, so "--x={id}:{id}" becomes
  // "--x=a{id}b:a{id}b". The {id} inside the value stays, since inserted text is not searched
  // again, and "{i d}" is not a placeholder.
  EXPECT_EQ(substitute(templates, "a{id}b"), (Args{"--resume", "a{id}b", "--x=a{id}b:a{id}b", "{i d}"}));
  EXPECT_EQ(substitute({}, "x"), Args{});
}

// No value means that the arguments are accepted. A subcommand is recognised only as the very
// first word and in its exact spelling: "Exec" passes, and so does "exec" after an option or after
// an empty word. The "--sandbox" rows show that the following word can decide, while the refusal
// names the option and not its value. The last row reports "exec" and not the option behind it.
TEST(LaunchTemplates, UserArgumentsOnlyTheFirstIsASubcommand) {
  const manifest::Manifest& codex = manifest_of("codex");
  const struct {
    Args args;
    std::optional<LaunchError> want;
  } cases[] = {
      {{}, std::nullopt},
      {{"exec"}, LaunchError::not_interactive("codex", "exec")},
      {{"Exec"}, std::nullopt},
      {{"--search", "exec"}, std::nullopt},
      {{"", "exec"}, std::nullopt},
      {{"-cdeveloper_instructions=x"}, LaunchError::managed_argument("-cdeveloper_instructions=x")},
      {{"--sandbox", "danger-full-access"}, LaunchError::managed_argument("--sandbox")},
      {{"--sandbox", "workspace-write"}, std::nullopt},
      {{"exec", "--dangerously-bypass-hook-trust"}, LaunchError::not_interactive("codex", "exec")},
  };
  for (const auto& c : cases) {
    // front() must not be called on an empty list, so the first row prints a fixed word instead.
    EXPECT_EQ(validate_user_args(codex, c.args), c.want) << (c.args.empty() ? "(none)" : c.args.front());
  }
}

}  // namespace
}  // namespace agents::launch
