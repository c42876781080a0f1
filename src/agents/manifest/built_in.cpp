// The seven manifests the program carries. Install and documentation
// addresses stand under a reserved domain until each vendor's own address is
// filled in: they are shown to the user as text and never run.
#include "agents/manifest/manifest.h"

namespace agents::manifest {
namespace {

constexpr std::string_view kClaudeCode = R"toml(
id = "claude_code"
label = "Claude Code"
program = "claude"
model_flag = "--model"
skip_flag = "--dangerously-skip-permissions"
models = ["fable", "opus", "sonnet", "haiku"]
hooks = "claude_settings"
http_hooks_from = "2.1.63"
reserved = [
  "--settings", "--append-system-prompt", "--resume", "-r", "--continue", "-c", "--session-id",
  "--fork-session", "--from-pr", "--teleport", "-p", "--print", "--bg", "--background", "--cloud",
  "--remote-control", "--allow-dangerously-skip-permissions", "--permission-mode",
]
blocked_subcommands = [
  "agents", "attach", "auth", "auto-mode", "doctor", "gateway", "import", "install", "logs", "mcp",
  "plugin", "plugins", "project", "respawn", "rm", "setup-token", "stop", "kill", "ultrareview",
  "update", "upgrade",
]
# Korvale's own command-line tool runs without the program's own check,
# which an endpoint that does not pass it would hold at a notice: the
# agents' tasks and results would never reach the bridge.
own_tool_allowed = ["--allowedTools", "Bash(korvale:*)"]
# Ask before every command, take the editing tools away, let Korvale's own
# command-line tool run without asking.
read_only = [
  "--permission-mode", "default", "--disallowedTools", "Edit,Write,NotebookEdit",
  "--allowedTools", "Bash(korvale:*)",
]

[instructions]
style = "flag"
flag = "--append-system-prompt"

[session]
pick = ["--resume"]
resume = ["--resume", "{id}"]
first = ["--session-id", "{id}"]
continue = ["--continue"]

[approval]
approve = "\r"
deny = "\u001b"

[account]
config_dir = ["CLAUDE_CONFIG_DIR"]
api_key = "ANTHROPIC_API_KEY"
base_url = "ANTHROPIC_BASE_URL"
token = "ANTHROPIC_AUTH_TOKEN"
clear = ["ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"]

[install]
windows = "irm https://claude-code.example.invalid/install.ps1 | iex"
unix = "curl -fsSL https://claude-code.example.invalid/install.sh | bash"
docs = "https://claude-code.example.invalid/docs/setup"
)toml";

// `read_only` sets the sandbox "read-only" and the approval policy "never", the two values
// agents::native::check looks for in the managed limits, so a change here has to be made there
// too. In the bridge lists each "-c" must stay directly before its setting. Those settings stand
// in single quotes, which TOML takes literally, so the double quotes inside reach the program. The
// read-only lists differ from their partners in extending ":read-only" and in adding the approval
// policy. "resume" is blocked as a user's first argument, yet [session] may begin with it, because
// validate_user_args looks at the user's arguments alone.
constexpr std::string_view kCodex = R"toml(
id = "codex"
label = "Codex"
program = "codex"
model_flag = "--model"
skip_flag = "--dangerously-bypass-approvals-and-sandbox"
models = ["gpt-6-astra", "gpt-6-sol", "gpt-6-luna", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna"]
hooks = "codex_notify"
lifecycle_hooks_from = "0.162"
reserved = [
  "-c developer_instructions", "--config developer_instructions", "-c hooks", "--config hooks",
  "--dangerously-bypass-hook-trust", "-s danger-full-access", "--sandbox danger-full-access",
]
blocked_subcommands = [
  "exec", "e", "review", "login", "logout", "mcp", "plugin", "app-server", "remote-control", "app",
  "completion", "update", "doctor", "sandbox", "debug", "apply", "a", "resume", "queue", "archive",
  "delete", "migrate-rollouts", "unarchive", "fork", "cloud", "exec-server", "features", "help", "agents",
]
read_only = ["--sandbox", "read-only", "--ask-for-approval", "never"]
read_only_windows = ["-c", "windows.sandbox=unelevated"]
read_only_windows_no_store_powershell = true
bridge_sandbox_from = "0.172"
bridge_sandbox_until = "0.173"
bridge_profile = "mjjiegl-cdofvy-6u6k3b52"
# The address or path always stands in a value, never in a configuration key.
bridge_sandbox = [
  "-c", "features.network_proxy=true",
  "-c", 'permissions.{profile}.extends=":workspace"',
  "-c", "permissions.{profile}.network.enabled=true",
  "-c", 'permissions.{profile}.network.unix_sockets={ {bridge_socket} = "allow" }',
  "-c", 'permissions.{profile}.filesystem={ {bridge_token} = "deny" }',
  "-c", 'default_permissions="{profile}"',
]
read_only_bridge_sandbox = [
  "-c", "features.network_proxy=true",
  "-c", 'permissions.{profile}.extends=":read-only"',
  "-c", "permissions.{profile}.network.enabled=true",
  "-c", 'permissions.{profile}.network.unix_sockets={ {bridge_socket} = "allow" }',
  "-c", 'permissions.{profile}.filesystem={ {bridge_token} = "deny" }',
  "-c", 'default_permissions="{profile}"',
  "--ask-for-approval", "never",
]
bridge_sandbox_linux_from = "0.174"
# Widened from 0.175 once 0.177.3 was tried: its sandbox reaches the
# bridge's own address through its network proxy with exactly these
# overrides, keeps the token file unreadable and every other local address
# refused. A newer release is let in only after the same check.
bridge_sandbox_linux_until = "0.178"
bridge_sandbox_linux = [
  "-c", "features.network_proxy=true",
  "-c", 'permissions.{profile}.extends=":workspace"',
  "-c", "permissions.{profile}.network.enabled=true",
  "-c", 'permissions.{profile}.network.mode="full"',
  "-c", "permissions.{profile}.network.allow_local_binding=false",
  "-c", 'permissions.{profile}.network.domains={ {bridge_ip} = "allow" }',
  "-c", 'permissions.{profile}.filesystem={ {bridge_token} = "deny" }',
  "-c", 'default_permissions="{profile}"',
]
read_only_bridge_sandbox_linux = [
  "-c", "features.network_proxy=true",
  "-c", 'permissions.{profile}.extends=":read-only"',
  "-c", "permissions.{profile}.network.enabled=true",
  "-c", 'permissions.{profile}.network.mode="full"',
  "-c", "permissions.{profile}.network.allow_local_binding=false",
  "-c", 'permissions.{profile}.network.domains={ {bridge_ip} = "allow" }',
  "-c", 'permissions.{profile}.filesystem={ {bridge_token} = "deny" }',
  "-c", 'default_permissions="{profile}"',
  "--ask-for-approval", "never",
]
sandbox_choices = [
  "-s", "--sandbox", "-p", "--profile", "--approve-for-me", "--not-so-yolo", "--yolo", "--add-dir",
  "-C", "--cd", "--dangerously-bypass-approvals-and-sandbox", "--enable network_proxy",
  "--disable network_proxy", "-c sandbox_mode", "--config sandbox_mode", "-c default_permissions",
  "--config default_permissions", "-c permissions", "--config permissions", "-c sandbox_workspace_write",
  "--config sandbox_workspace_write", "-c features", "--config features", "-c profile", "--config profile",
  "-c project_root_markers", "--config project_root_markers",
]

[instructions]
style = "codex_config"

[approval]
approve = "y"
deny = "\u001b"

[session]
pick = ["resume"]
resume = ["resume", "{id}"]
continue = ["resume", "--last"]

[account]
config_dir = ["CODEX_HOME"]
api_key = "OPENAI_API_KEY"
base_url = "OPENAI_BASE_URL"
clear = ["OPENAI_API_KEY"]

[install]
windows = 'powershell -ExecutionPolicy ByPass -c "irm https://codex.example.invalid/install.ps1 | iex"'
unix = "curl -fsSL https://codex.example.invalid/install.sh | sh"
docs = "https://codex.example.invalid/project"
)toml";

// Without `read_only`, this agent can't take a review pass or a read-only role; that is the case
// LaunchError::not_read_only words, using the label. `config_dir` names four variables because the
// XDG convention keeps data, configuration, state and cache apart, and moving one would leave the
// other three shared. Each entry also carries a folder name after the equals sign, unlike the bare
// variable names in the other manifests. The [session] section has no `first`, so no id is given
// for a new session.
constexpr std::string_view kOpenCode = R"toml(
id = "open_code"
label = "OpenCode"
program = "opencode"
model_flag = "--model"
skip_flag = "--auto"
hooks = "none"
reserved = ["-c", "-s", "--continue", "--session", "--fork", "--prompt"]
blocked_subcommands = [
  "completion", "acp", "mcp", "attach", "run", "debug", "providers", "auth", "agent", "upgrade",
  "uninstall", "serve", "web", "models", "stats", "export", "import", "github", "pr", "session",
  "plugin", "plug", "db",
]

[instructions]
style = "none"

[session]
resume = ["--session", "{id}"]
continue = ["--continue"]

[account]
config_dir = ["XDG_DATA_HOME=data", "XDG_CONFIG_HOME=config", "XDG_STATE_HOME=state", "XDG_CACHE_HOME=cache"]

[install]
unix = "curl -fsSL https://opencode.example.invalid/install | bash"
docs = "https://opencode.example.invalid/docs"
)toml";

// The flags that [instructions] and [session] use, "--rules", "--resume", "--session-id" and
// "--continue", are all reserved as well, so a user's argument can't compete with the one from the
// manifest. A flag added to either section belongs in `reserved` too. Both `first` and `resume`
// take the id: for "abc" they become "--session-id", "abc" and "--resume", "abc". There is no
// `read_only` list, so the label "Grok" is what a refused read-only launch shows.
constexpr std::string_view kGrok = R"toml(
id = "grok"
label = "Grok"
program = "grok"
model_flag = "--model"
skip_flag = "--always-approve"
models = ["grok-4.7", "grok-4.6", "grok-build-0.1"]
hooks = "grok_file"
reserved = [
  "-c", "-r", "-s", "--continue", "--resume", "--session-id", "--fork-session", "-p", "--single",
  "--prompt-file", "--prompt-json", "--output-format", "--json-schema", "--rules",
]
blocked_subcommands = ["agent", "help"]

[instructions]
style = "flag"
flag = "--rules"

[session]
resume = ["--resume", "{id}"]
first = ["--session-id", "{id}"]
continue = ["--continue"]

[account]
config_dir = ["GROK_HOME"]
api_key = "XAI_API_KEY"
clear = ["XAI_API_KEY"]

[install]
windows = "irm https://grok.example.invalid/install.ps1 | iex"
unix = "curl -fsSL https://grok.example.invalid/install.sh | bash"
docs = "https://grok.example.invalid/docs/overview"
)toml";

// `config_dir` is HOME itself, not a variable of the program's own, so whatever the agent starts
// inherits the changed home unless it is set again. The key and address variables are the same
// ones the Gemini CLI manifest uses. "remote-control" is listed twice on purpose of form: as a
// word it is a blocked subcommand, with dashes it is a reserved flag, and validate_user_args
// checks the two lists separately.
constexpr std::string_view kAntigravity = R"toml(
id = "antigravity"
label = "Antigravity"
program = "agy"
model_flag = "--model"
skip_flag = "--dangerously-skip-permissions"
hooks = "none"
reserved = ["-c", "--continue", "--conversation", "-p", "--print", "--prompt", "--remote-control"]
blocked_subcommands = [
  "agent", "agents", "changelog", "help", "install", "mcp", "mic-serve", "models", "plugin", "plugins",
  "remote-control", "update",
]

[instructions]
style = "none"

[session]
resume = ["--conversation", "{id}"]
continue = ["--continue"]

[account]
config_dir = ["HOME"]
api_key = "GEMINI_API_KEY"
base_url = "GOOGLE_GEMINI_BASE_URL"
clear = ["GEMINI_API_KEY"]

[install]
windows = "irm https://antigravity.example.invalid/install.ps1 | iex"
unix = "curl -fsSL https://antigravity.example.invalid/install.sh | bash"
docs = "https://antigravity.example.invalid/docs/getting-started"
)toml";

// `clear` names two more variables than `api_key` sets, because GH_TOKEN and GITHUB_TOKEN are
// often present in a developer's environment and can hold another account's token. In [session],
// `pick` is `resume` without the id, so the same flag serves both. `own_tool_allowed` is a single
// argument with its value after the equals sign, not a flag followed by a value as for Claude
// Code. This manifest has no `read_only` list.
constexpr std::string_view kCopilotCli = R"toml(
id = "copilot_cli"
label = "Copilot CLI"
program = "copilot"
model_flag = "--model"
skip_flag = "--allow-all-tools"
hooks = "copilot_plugin"
reserved = ["-p", "--prompt", "-s", "--silent", "--resume", "--continue", "--share", "--share-gist", "--allow-all", "--yolo"]
blocked_subcommands = ["help", "login", "logout", "version", "update"]

# Korvale's own command-line tool runs without asking, as for Claude Code:
# the agents' tasks and results would otherwise wait on the user.
own_tool_allowed = ["--allow-tool=shell(korvale:*)"]

[instructions]
style = "instructions_dir"
env = "COPILOT_CUSTOM_INSTRUCTIONS_DIRS"

[session]
resume = ["--resume", "{id}"]
pick = ["--resume"]
continue = ["--continue"]

[approval]
approve = "\r"
deny = "\u001b"

[account]
config_dir = ["COPILOT_HOME"]
api_key = "COPILOT_GITHUB_TOKEN"
clear = ["COPILOT_GITHUB_TOKEN", "GH_TOKEN", "GITHUB_TOKEN"]

[install]
windows = "winget install GitHub.Copilot"
unix = "curl -fsSL https://copilot-cli.example.invalid/install.sh | bash"
docs = "https://copilot-cli.example.invalid/docs/installing"
)toml";

// `own_tool_policy` is TOML inside a TOML string: between the triple quotes "[[rule]]" is plain
// text and opens no table in the manifest, and the line break right after the opening quotes is
// dropped by the parser. `continue` uses the same flag as `resume`, with the word "latest" in
// place of an id. "--approval-mode" is reserved because `read_only` sets it to "plan". "--yolo" is
// both the skip flag and reserved, so skipping is asked for through the launch options and not
// typed by the user.
constexpr std::string_view kGeminiCli = R"toml(
id = "gemini_cli"
label = "Gemini CLI"
program = "gemini"
model_flag = "--model"
skip_flag = "--yolo"
hooks = "gemini_extension"
reserved = [
  "-p", "--prompt", "-i", "--prompt-interactive", "-r", "--resume", "--session-id", "--session-file",
  "--approval-mode", "-y", "--yolo", "--acp", "--experimental-acp", "-o", "--output-format", "-e",
  "--extensions", "-w", "--worktree", "--list-sessions", "--delete-session", "-l", "--list-extensions",
]
blocked_subcommands = ["mcp", "extensions", "extension", "skills", "skill", "hooks", "hook", "gemma"]
read_only = ["--approval-mode", "plan"]
# Korvale's own command-line tool runs without asking, by a rule of the
# program's policy engine (an extension's rules may not allow, a user's
# may: it takes them from a file named on its command line).
own_tool_allowed = ["--policy={own_tool_policy}"]
own_tool_policy = """
[[rule]]
toolName = "run_shell_command"
commandPrefix = "korvale"
decision = "allow"
priority = 900
"""

[instructions]
style = "none"

[session]
resume = ["--resume", "{id}"]
continue = ["--resume", "latest"]

[approval]
approve = "\r"
deny = "\u001b"

[account]
config_dir = ["GEMINI_CLI_HOME"]
api_key = "GEMINI_API_KEY"
base_url = "GOOGLE_GEMINI_BASE_URL"
clear = ["GEMINI_API_KEY", "GOOGLE_API_KEY"]

[install]
windows = "npm install -g @google/gemini-cli"
unix = "npm install -g @google/gemini-cli"
docs = "https://gemini-cli.example.invalid/docs/installation"
)toml";

}  // namespace

// The list is built on the first call and shared by later ones, so the returned reference stays
// valid while the program runs. The order here is the order of the manifests in built_in(). A new
// manifest needs its entry in this list, or it is not parsed.
const std::vector<BuiltInText>& built_in_texts() {
  static const std::vector<BuiltInText> texts = {
      {"claude_code", kClaudeCode}, {"codex", kCodex},         {"open_code", kOpenCode},   {"grok", kGrok},
      {"antigravity", kAntigravity}, {"copilot_cli", kCopilotCli}, {"gemini_cli", kGeminiCli},
  };
  return texts;
}

std::expected<std::vector<Manifest>, ManifestError> built_in() {
  std::vector<Manifest> manifests;
  for (const BuiltInText& text : built_in_texts()) {
    auto manifest = parse(text.name, text.toml);
    // One text that fails to parse fails the whole call: the manifests parsed before it are
    // dropped and its error is returned, so a caller gets the full set or none.
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    manifests.push_back(std::move(*manifest));
  }
  return manifests;
}

}  // namespace agents::manifest
