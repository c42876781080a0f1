// The launch's last steps: the agent's command line and variables, what the
// bridge and the sandbox add to them, the program found, and only then the
// agent's files written.
#include <algorithm>

#include <fmt/format.h>

#include "agents/arguments/first_match.h"
#include "agents/skills/refresh.h"
#include "cli_reference/texts.h"
#include "diag/logging.h"
#include "korvale-desktop/crew/launch/codex_bridge/listeners.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/local_files.h"
#include "korvale-desktop/crew/launch/sessions/sessions_used.h"
#include "korvale-desktop/crew/launch/steps/steps.h"

namespace korvale_desktop::crew::launch {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::launch";
namespace preset = model::node::preset;
using model::node::AgentPreset;

bool has_path_variable(const std::vector<std::pair<std::string, std::string>>& env) {
  return std::ranges::any_of(env, [](const auto& pair) {
    const auto& name = pair.first;
    return name.size() == 4 && std::equal(name.begin(), name.end(), "PATH", [](char a, char b) {
             return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
           });
  });
}

// More than one terminal node of the canvas runs this agent: "continue the
// last session" would then pick one of theirs at random.
bool agent_shared(const model::workspace::WorkspaceDocument& document, const model::StoredNode& node,
                  const AgentPreset& kind) {
  return std::ranges::any_of(document.nodes, [&](const model::StoredNode& other) {
    return other.id != node.id && other.kind == model::NodeKind::Terminal && other.agent_preset == kind;
  });
}

// The launch's variables, which the terminal sets on the engine's process,
// go into the container by name only; values never reach the command line.
// The container has its own home and search path, and the bridge's
// variables are the sandbox's own.
std::vector<std::string> passed_by_name(const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> names;
  for (const auto& [name, value] : env) {
    if (name == "HOME" || name == "PATH" || name == "KORVALE_FILES" || name.starts_with("KORVALE_BRIDGE_") ||
        name.starts_with("KORVALE_PEER_")) {
      continue;
    }
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  }
  return names;
}

// The user's engine, else "docker", then "podman", along the launch's search path.
std::expected<std::filesystem::path, std::string> container_engine(const ProgramLookup& programs,
                                                                   const std::optional<std::string>& named) {
  if (named) {
    if (!sandbox::is_engine(*named)) {
      return std::unexpected(fmt::format("the container engine {} is neither docker nor podman", *named));
    }
    auto found = programs.resolve(*named);
    if (!found) return std::unexpected(found.error().text());
    return *found;
  }
  auto docker = programs.resolve("docker");
  if (docker) return *docker;
  if (auto podman = programs.resolve("podman")) return *podman;
  return std::unexpected(docker.error().text());
}

// Whether the agent kept the session, so that it can resume it. Agents
// whose sessions are not looked up here count as keeping every one.
bool session_written_down(const AgentPreset& kind, const agents::launch::Account& account, const LaunchEnvironment& env,
                          std::string_view id) {
  const auto home_of = [&](std::string_view account_variable, const std::optional<std::string>& own,
                           std::string_view under_home) -> std::optional<std::filesystem::path> {
    if (auto set = value_of(account.set, account_variable)) return std::filesystem::path(*set);
    if (own) return std::filesystem::path(*own);
    if (env.home) return std::filesystem::path(*env.home) / under_home;
    return std::nullopt;
  };
  if (std::holds_alternative<preset::ClaudeCode>(kind)) {
    auto config_dir = home_of("CLAUDE_CONFIG_DIR", env.claude_config_dir, ".claude");
    return !config_dir || sessions_used::claude(*config_dir, id);
  }
  if (std::holds_alternative<preset::GeminiCli>(kind)) {
    auto home = home_of("GEMINI_CLI_HOME", env.gemini_cli_home, "");
    return !home || sessions_used::gemini(*home, id);
  }
  if (std::holds_alternative<preset::CopilotCli>(kind)) {
    auto home = home_of("COPILOT_HOME", env.copilot_home, ".copilot");
    return !home || sessions_used::copilot(*home, id);
  }
  return true;
}

// The configuration folder in which the agent's program keeps its skills,
// for the kinds that have one: an account's, the desktop's variable, else
// the default in the home folder.
std::optional<std::filesystem::path> skills_folder_of(const LaunchDraft& d) {
  const LaunchEnvironment& env = d.context.environment;
  std::optional<std::filesystem::path> folder;
  if (std::holds_alternative<preset::ClaudeCode>(d.kind)) {
    if (auto set = value_of(d.account.set, "CLAUDE_CONFIG_DIR")) {
      folder = *set;
    } else if (env.claude_config_dir) {
      folder = *env.claude_config_dir;
    } else if (env.home) {
      folder = std::filesystem::path(*env.home) / ".claude";
    }
  } else if (d.codex) {
    folder = d.codex_folder;
  }
  if (folder && folder->is_relative()) return std::nullopt;
  return folder;
}

// The korvale skill, in the agent's folder before its program starts, even
// the first time, when the program has not made that folder yet: a skill
// that appears under a running session changes what the program knows in
// the middle of a turn. The host's copy is the host's own; the container
// has its own home. A skill not written is logged; the agent starts all the
// same.
void install_skill(const LaunchDraft& d) {
  if (d.remote || d.sandboxed || d.context.environment.no_skills) return;
  const auto folder = skills_folder_of(d);
  if (!folder) return;
  auto done = agents::skills::install(*folder, cli_reference::skill());
  if (!done) {
    diag::warn(kLog, "korvale skill not installed", {{"dir", *folder / "skills"}, {"error", done.error().text()}});
  } else if (*done) {
    diag::info(kLog, "korvale skill installed", {{"dir", *folder / "skills"}});
  }
}

}  // namespace

// Asked to resume a session it never wrote down, Claude Code asks the user
// what it means, and Gemini CLI and Copilot CLI do not start at all.
StepDone check_session_kept(LaunchDraft& d) {
  d.session = d.node.agent_session;
  const auto& session = d.session;
  if (!d.remote && !d.sandboxed && session && session->id && session->launched && !session->pick &&
      !session_written_down(d.kind, d.account, d.context.environment, *session->id)) {
    diag::info(kLog, fmt::format("{} session never used: starting it again", d.label), {{"node", d.node.id.value}});
    d.session->launched = false;
  }
  return {};
}

StepDone find_homes(LaunchDraft& d) {
  const LaunchEnvironment& env = d.context.environment;
  if (env.grok_home) {
    d.grok_home = *env.grok_home;
  } else if (env.home) {
    d.grok_home = std::filesystem::path(*env.home) / ".grok";
  }
  if (env.gemini_cli_home) {
    d.gemini_home = *env.gemini_cli_home;
  } else if (env.home) {
    d.gemini_home = *env.home;
  }
  if (!d.remote && d.context.state_root) {
    d.terminal_dir = local_files::instructions_folder(*d.context.state_root, d.peer_id);
  }
  return {};
}

StepDone build_command(LaunchDraft& d) {
  agents::launch::LaunchInput input{
      .grok_home = d.grok_home,
      .gemini_home = d.gemini_home,
      .terminal_dir = d.terminal_dir,
      .preset = d.kind,
      .account = d.account,
      .options = d.options,
      .user_notify = d.user_notify,
      .session = d.session,
      .account_id = d.node.agent_account_id,
      .model = d.node.agent_model,
      .role = d.role,
      .cli = d.cli,
      .bridge = d.plan ? std::optional(agents::launch::BridgeSandbox{d.plan->socket, d.plan->token, d.plan->address})
                       : std::nullopt,
      .hook_port = d.hook_port,
      .orchestrator = d.node.orchestrator,
      .agent_shared = agent_shared(d.document, d.node, d.kind),
      .remote = d.remote,
      .codex_lifecycle_hooks = d.lifecycle_hooks,
      .hooks_restricted = !d.remote && d.limits.hooks_restricted,
      .sandbox_left_to_codex = d.sandbox_left_to_codex,
  };
  auto built = agents::launch::build_launch(*d.manifests, input);
  if (!built) return d.refuse(built.error().text());
  d.built = std::move(*built);
  d.command = AgentCommand{.notice = std::move(d.notice),
                           .env = std::move(d.built->env),
                           .env_remove = std::move(d.built->env_remove),
                           .program = std::nullopt,
                           .codex_hooks_home = std::move(d.hooks_offered_home)};
  return {};
}

StepDone withhold_bridge_for_features(LaunchDraft& d) {
  if (!d.plan || d.command.notice || d.built->bridge_sandboxed || !d.sandbox_left_to_codex || d.options.read_only ||
      d.options.skip_permissions) {
    return {};
  }
  auto choice = agents::launch::codex_features_choice(d.options.extra);
  if (!choice) choice = agents::launch::codex_features_choice(d.account.args);
  if (choice) {
    d.command.notice = LaunchNotice{
        LaunchNotice::Kind::BridgeWithheld,
        fmt::format("Korvale's bridge isn't offered to Codex here: {} picks Codex's sandbox or features (use "
                    "--enable or --disable for other features)",
                    *choice)};
  }
  return {};
}

StepDone give_bridge_address(LaunchDraft& d) {
  if (!d.built->bridge_sandboxed || !d.plan) return {};
  if (!d.command.notice && !d.context.memory->flags().listeners_noticed() && !d.open_ports.empty()) {
    d.command.notice = LaunchNotice{
        LaunchNotice::Kind::OpenListeners,
        fmt::format("Codex's commands can also reach programs that listen on all addresses here: {}. See Settings.",
                    ports_text(d.open_ports))};
  }
  d.command.env.emplace_back("KORVALE_BRIDGE_TCP", d.plan->address);
  d.context.memory->flags().profile_used();
  return {};
}

// So that Codex reads the configuration that was checked and no other.
StepDone pin_codex_home(LaunchDraft& d) {
  if (d.built->bridge_sandboxed && d.codex_home && !value_of(d.command.env, "CODEX_HOME")) {
    if (auto checkable = d.codex_home->checkable()) d.command.env.emplace_back("CODEX_HOME", *checkable);
  }
  return {};
}

// The engine runs the agent's own command line in the container, or the
// tool's sandbox-run verb does when there are notes to print or an image to
// build first.
StepDone wrap_in_sandbox(LaunchDraft& d) {
  if (!d.sandboxed || !d.built->program) return {};
  auto wrapped = sandbox::wrap_with(d.layers->sandbox, *d.built->program, d.built->args, d.project,
                                    sandbox_name(d.document.workspace, d.node.id), true, d.sandbox_bridge,
                                    passed_by_name(d.command.env));
  if (!wrapped) return d.sandbox_refusal(wrapped.error().text());
  auto engine = container_engine(*d.context.programs, d.context.container_engine);
  if (!engine) return d.sandbox_refusal(fmt::format("Docker is needed ({})", engine.error()));
  const std::string engine_path = text_of(*engine);
  if (wrapped->build || !wrapped->notes.empty()) {
    const std::optional<std::string> tool = d.context.programs->cli_path();
    if (tool) {
      d.command.program = std::pair{*tool, wrapped->sandbox_run_args(engine_path)};
    } else if (wrapped->build) {
      return d.sandbox_refusal("building its image needs the korvale CLI next to korvaled");
    }
  }
  if (!d.command.program) d.command.program = std::pair{engine_path, std::move(wrapped->args)};
  return {};
}

// A launch refused here leaves no file in the user's agent folders.
StepDone find_program(LaunchDraft& d) {
  if (!d.built->program || d.sandboxed) return {};
  if (d.remote || d.kind.is_custom()) {
    d.command.program = std::pair{*d.built->program, std::move(d.built->args)};
    return {};
  }
  auto resolved = d.context.programs->resolve_launch(*d.built->program);
  if (!resolved) {
    auto refusal = LaunchError::refused(fmt::format("{} can't start: {}", d.label, resolved.error().text()));
    refusal.missing_program = *d.built->program;
    return std::unexpected(std::move(refusal));
  }
  std::vector<std::string> arguments = std::move(resolved->args);
  arguments.insert(arguments.end(), d.built->args.begin(), d.built->args.end());
  d.command.program = std::pair{text_of(resolved->program), std::move(arguments)};
  return {};
}

StepDone write_agent_files(LaunchDraft& d) {
  if (d.remote && !d.built->files.empty()) {
    return std::unexpected(
        LaunchError::refused(fmt::format("{} can't start on a remote host yet: it needs setup files there", d.label)));
  }
  if (auto failed = local_files::write_files(d.built->files)) return std::unexpected(std::move(*failed));
  install_skill(d);
  return {};
}

// The container has its own.
StepDone widen_path(LaunchDraft& d) {
  if (d.remote || d.sandboxed) return {};
  if (auto path = d.context.programs->widened_path(); path && !has_path_variable(d.command.env)) d.command.env.emplace_back("PATH", *path);
  return {};
}

}  // namespace korvale_desktop::crew::launch
