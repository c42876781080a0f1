/*
 * Turns a preset and its settings into one launch: program, arguments, environment changes and
 * files, or a refusal. The environment comes first and is the same for every preset; a shell or a
 * custom command then returns early, and an agent goes on through its manifest. There a single
 * Launch is handed from helper to helper and each appends to it, so the order of the calls is the
 * order of the command line. Files are only listed here with their contents, not written.
 */
#include <algorithm>
#include <variant>

#include "agents/arguments/first_match.h"
#include "agents/instructions/compose.h"
#include "agents/instructions/toml_quote.h"
#include "agents/launch/hooks.h"
#include "agents/launch/launch.h"
#include "platform/text/utf8.h"

namespace agents::launch {

namespace fs = std::filesystem;
using manifest::Manifest;

namespace {

// Writes the instruction text into a fresh folder on the other machine, names
// the folder in the variable ($1) and runs the agent in the shell's place.
constexpr std::string_view kRemoteInstructionsScript =
    R"sh(d=$(mktemp -d "${TMPDIR:-/tmp}/korvale-instructions.XXXXXX") && printf '%s\n' "$2" > "$d/AGENTS.md" && export "$1=$d" && shift 2 && exec "$@")sh";

void append(std::vector<std::string>& to, std::span<const std::string> items) {
  to.insert(to.end(), items.begin(), items.end());
}

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

// Colours on in every terminal: the canvas draws them, and an inherited
// NO_COLOR from the desktop's own start must not turn them off.
void base_environment(const LaunchInput& input, Launch& out) {
  // The account's variables stay in front and nothing is merged. An account with TERM=dumb leaves
  // two TERM entries, the second being xterm-256color, so the order must be kept for a reader that
  // lets the later one win.
  out.env = input.account.set;
  out.env.emplace_back("TERM", "xterm-256color");
  out.env.emplace_back("COLORTERM", "truecolor");
  out.env.emplace_back("FORCE_COLOR", "1");
  out.env_remove.emplace_back("NO_COLOR");
  append(out.env_remove, input.account.remove);
}

// A session of another account is not this account's to resume.
std::vector<std::string> session_args(const Manifest& manifest, const LaunchInput& input) {
  const auto& session = input.session;
  // Both ids are optional: two absent ones match, but an id on one side only does not.
  if (!session || session->account_id != input.account_id) return {};
  // An agent with no picker arguments falls through to the id, so the request for a picker does
  // not lose the session.
  if (session->pick && !manifest.session.pick.empty()) return manifest.session.pick;
  if (session->id)
    return substitute(session->launched ? manifest.session.resume : manifest.session.first, *session->id);
  // With other terminals on the same agent, "the latest session" may be theirs.
  if (session->launched && !input.agent_shared) return manifest.session.continue_;
  return {};
}

// The terminal's own extra arguments are searched before the account's, so when both hold a
// choice, a refusal names the one from the terminal.
std::optional<std::string> user_sandbox_choice(const Manifest& manifest, const LaunchInput& input) {
  const std::vector<std::string_view> choices(manifest.sandbox_choices.begin(), manifest.sandbox_choices.end());
  if (auto choice = first_match(choices, input.options.extra)) return choice;
  return first_match(choices, input.account.args);
}

// The read-only list, or the bridge sandbox's arguments when the bridge can
// be reached from inside the agent's own sandbox.
std::expected<void, LaunchError> sandbox_args(const Manifest& manifest, const LaunchInput& input, Launch& out) {
  const std::optional<BridgeSandbox>& bridge = input.bridge;
  // The presence of an address decides between the two forms, whatever the system is.
  const bool linux_form = bridge && bridge->ip.has_value();
  const auto& ordinary = linux_form ? manifest.bridge_sandbox_linux : manifest.bridge_sandbox;
  const auto& read_only = linux_form ? manifest.read_only_bridge_sandbox_linux : manifest.read_only_bridge_sandbox;
  // An empty ordinary list makes the bridge unusable for read-only launches too, even if the
  // read-only list has entries. The bridge is tested first because the last check dereferences it.
  const bool usable = bridge && !ordinary.empty() && bridge->is_well_formed();
  const std::optional<std::string> choice = user_sandbox_choice(manifest, input);
  if (input.options.read_only) {
    if (usable && !read_only.empty()) {
      // The user's own sandbox choice would outrank the read-only profile.
      if (choice) return std::unexpected(LaunchError::managed_argument(*choice));
      append(out.args, bridge_sandbox_args_for(manifest, *bridge, true));
      out.bridge_sandboxed = true;
    } else {
      // Without a usable bridge the user's sandbox choice is not refused; it stays among the
      // arguments already added, and the plain list follows it.
      append(out.args, manifest.read_only);
    }
  } else if (usable && input.sandbox_left_to_codex && !choice && !input.options.skip_permissions) {
    // Added only if the sandbox was left to Codex, neither the terminal nor the account chose one,
    // and permissions are not skipped. Otherwise the launch gets no sandbox arguments and is not
    // marked as bridge_sandboxed.
    append(out.args, bridge_sandbox_args_for(manifest, *bridge, false));
    out.bridge_sandboxed = true;
  }
  return {};
}

// What the shell script needs on the other machine: the name of the variable that will point to
// the new folder, and the text for the AGENTS.md in it.
struct RemoteInstructions {
  std::string env;
  std::string text;
};

// A returned value means that nothing has been added yet and the caller must wrap the command in
// the shell script. No value means that the text is already placed, or that there was none to
// place.
std::optional<RemoteInstructions> instruction_args(const Manifest& manifest, const LaunchInput& input, Launch& out) {
  const auto* dir_style = std::get_if<manifest::DirInstructions>(&manifest.instructions);
  // For an agent that reads a folder, the canvas part needs the tool's path or another machine.
  // The other styles get it in any case.
  const bool canvas = input.cli.has_value() || input.remote || dir_style == nullptr;
  std::string text = instructions::compose(canvas, input.orchestrator, input.role);
  if (text.empty()) return std::nullopt;
  if (const auto* flag = std::get_if<manifest::FlagInstructions>(&manifest.instructions)) {
    out.args.push_back(flag->flag);
    out.args.push_back(std::move(text));
  } else if (std::holds_alternative<manifest::CodexConfigInstructions>(manifest.instructions)) {
    out.args.emplace_back("-c");
    out.args.push_back("developer_instructions=" + instructions::toml_quote(text));
  } else if (dir_style != nullptr) {
    if (input.remote) return RemoteInstructions{dir_style->env, std::move(text)};
    // The variable names the folder that holds the file, so the two are added together or not at
    // all.
    if (input.terminal_dir) {
      out.files.push_back({*input.terminal_dir / "AGENTS.md", std::move(text)});
      out.env.emplace_back(dir_style->env, path_text(*input.terminal_dir));
    }
  }
  return std::nullopt;
}

// The arguments that let Korvale's own tool run without asking, with the
// rules file some programs take them from written in the terminal's folder.
void own_tool_args(const Manifest& manifest, const LaunchInput& input, Launch& out) {
  if (!manifest.own_tool_policy) {
    append(out.args, manifest.own_tool_allowed);
    return;
  }
  // The arguments are left out along with the file, since they would name a file that is not
  // there.
  if (!input.terminal_dir) return;
  const fs::path file = *input.terminal_dir / "own-tool-policy.toml";
  out.files.push_back({file, *manifest.own_tool_policy});
  constexpr std::string_view kPlaceholder = "{own_tool_policy}";
  for (std::string arg : manifest.own_tool_allowed) {
    const std::string path = path_text(file);
    // The search goes on behind the inserted path. A folder name that itself contains the
    // placeholder would otherwise be found again and again, and the loop would not end.
    for (auto at = arg.find(kPlaceholder); at != std::string::npos; at = arg.find(kPlaceholder, at + path.size())) {
      arg.replace(at, kPlaceholder.size(), path);
    }
    out.args.push_back(std::move(arg));
  }
}

// The hook files must follow an account that moves its home. If the variable is listed twice, the
// first entry is used.
std::optional<fs::path> gemini_home(const LaunchInput& input) {
  const auto& set = input.account.set;
  const auto own =
      std::ranges::find(set, std::string_view("GEMINI_CLI_HOME"), &std::pair<std::string, std::string>::first);
  if (own != set.end()) return fs::path(own->second);
  return input.gemini_home;
}

// Missing inputs do not refuse a launch here: a style without the path or folder it needs adds
// nothing, and the agent starts without those hooks.
void hook_wiring(const Manifest& manifest, const LaunchInput& input, Launch& out) {
  using manifest::HookStyle;
  switch (manifest.hooks) {
    case HookStyle::ClaudeSettings:
      // Managed settings that allow only managed hooks would refuse the launch's own.
      if (input.hooks_restricted) return;
      out.args.emplace_back("--settings");
      out.args.push_back(input.hook_port ? claude_http_hook_settings(*input.hook_port) : claude_hook_settings());
      return;
    case HookStyle::CodexNotify:
      // A known path to the tool wins over the remote form, and only this form carries the user's
      // own notify command along.
      if (input.cli) {
        out.args.emplace_back("-c");
        out.args.push_back(codex_tool_notify(*input.cli, input.user_notify));
      } else if (input.remote) {
        out.args.emplace_back("-c");
        out.args.push_back(codex_host_notify());
      }
      // Independent of the notify choice above, so the overrides are added even when neither
      // branch applied.
      if (input.codex_lifecycle_hooks) append(out.args, codex_hook_overrides());
      return;
    case HookStyle::GrokFile:
      if (input.cli && input.grok_home) {
        out.files.push_back({*input.grok_home / "hooks" / "korvale-session.json", grok_hook_file(*input.cli)});
      }
      return;
    case HookStyle::CopilotPlugin:
      if (input.cli && input.terminal_dir) {
        // The argument is added only together with the files it points to.
        const fs::path plugin = *input.terminal_dir / "copilot-plugin";
        out.files.push_back({plugin / "plugin.json", std::string(copilot_plugin_manifest())});
        out.files.push_back({plugin / "hooks.json", copilot_hook_file(*input.cli)});
        out.args.emplace_back("--plugin-dir");
        out.args.push_back(path_text(plugin));
      }
      return;
    case HookStyle::GeminiExtension:
      if (const auto home = gemini_home(input); input.cli && home) {
        const fs::path extension = *home / ".gemini" / "extensions" / "korvale";
        out.files.push_back({extension / "gemini-extension.json", std::string(gemini_extension_manifest())});
        out.files.push_back({extension / "hooks" / "hooks.json", gemini_hook_file_for(*input.cli)});
      }
      return;
    case HookStyle::None:
      return;
  }
}

// Checks run in a fixed order: the terminal's extra arguments, the account's, then read-only
// support. With several problems, the first one found is reported. The Launch passed in already
// carries the environment, which is why the arguments are set on it and no new one is made.
std::expected<Launch, LaunchError> agent_launch(const Manifest& manifest, const LaunchInput& input, Launch out) {
  if (auto refused = validate_user_args(manifest, input.options.extra)) return std::unexpected(std::move(*refused));
  if (auto refused = validate_user_args(manifest, input.account.args)) return std::unexpected(std::move(*refused));
  if (input.options.read_only && manifest.read_only.empty()) {
    return std::unexpected(LaunchError::not_read_only(manifest.label));
  }
  // Session arguments first: Codex takes "resume" as a subcommand.
  out.args = session_args(manifest, input);
  append(out.args, input.account.args);
  // Read-only outranks skipping permissions: with both set, the skip flag is left out.
  if (input.options.skip_permissions && !input.options.read_only) out.args.push_back(manifest.skip_flag);
  append(out.args, input.options.extra);
  if (auto sandboxed = sandbox_args(manifest, input, out); !sandboxed) return std::unexpected(sandboxed.error());
  if (!input.options.read_only) own_tool_args(manifest, input, out);
  if (input.model) {
    // A model of blanks counts as none. Otherwise the trimmed text is passed, so "  grok-4.7\n"
    // arrives as grok-4.7.
    if (const std::string_view model = text::trim(*input.model); !model.empty()) {
      out.args.push_back(manifest.model_flag);
      out.args.emplace_back(model);
    }
  }
  // Kept until the hooks are wired, because the shell wrapper below must enclose the finished
  // argument list.
  const std::optional<RemoteInstructions> remote = instruction_args(manifest, input, out);
  hook_wiring(manifest, input, out);
  if (!remote) {
    out.program = manifest.program;
    return out;
  }
  // No file can be written on the other machine before the agent starts, so
  // a shell there writes the instructions first.
  std::vector<std::string> args{
      "-c", std::string(kRemoteInstructionsScript), "korvale", remote->env, remote->text, manifest.program};
  // After the script, "korvale" becomes $0, the variable's name $1 and the text $2. The script's
  // "shift 2" leaves the program and these arguments as "$@". Passed as separate words, they need
  // no quoting for the shell.
  append(args, out.args);
  out.program = "sh";
  out.args = std::move(args);
  return out;
}

}  // namespace

std::expected<Launch, LaunchError> build_launch(std::span<const Manifest> manifests, const LaunchInput& input) {
  Launch out;
  base_environment(input, out);
  if (std::holds_alternative<model::node::preset::Shell>(input.preset)) {
    if (input.options.read_only) return std::unexpected(LaunchError::not_read_only("A shell"));
    // The program stays unset, which is how a plain shell is told apart. Extra arguments and a
    // model are ignored.
    return out;
  }
  if (const auto* custom = std::get_if<model::node::preset::Custom>(&input.preset)) {
    if (input.options.read_only) return std::unexpected(LaunchError::not_read_only("A custom command"));
    // The user wrote the whole command line: nothing is added or checked.
    out.program = custom->program;
    out.args = custom->arguments;
    return out;
  }
  const std::string_view kind = input.preset.key();
  const auto found = std::ranges::find(manifests, kind, &Manifest::id);
  if (found == manifests.end()) return std::unexpected(LaunchError::no_manifest(std::string(kind)));
  return agent_launch(*found, input, std::move(out));
}

}  // namespace agents::launch
