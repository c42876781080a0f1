// The agent launch, step by step in the order the checks must run: the
// first refusal ends it, and nothing is written for a refused launch.
#include "korvale-desktop/agent_launch/launch_for.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "agents/arguments/first_match.h"
#include "agents/codex_config/home.h"
#include "agents/codex_config/trust.h"
#include "agents/launch/hooks.h"
#include "agents/launch/launch.h"
#include "agents/managed/limits.h"
#include "agents/probe/version.h"
#include "agents/roles/roles.h"
#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "korvale-cli/verbs/sandbox_run.h"
#include "korvale-desktop/policy_cache/effective_cache.h"
#include "korvale-desktop/agent_launch/bridge_plan.h"
#include "korvale-desktop/agent_launch/installed.h"
#include "korvale-desktop/agent_launch/listeners.h"
#include "korvale-desktop/agent_launch/local_files.h"
#include "korvale-desktop/agent_launch/roles_library.h"
#include "korvale-desktop/agent_launch/sessions_used.h"
#include "korvale-desktop/managed_policy/managed_policy.h"
#include "korvale-desktop/manifests/manifests.h"
#include "korvale-desktop/sandbox_trust/sandbox_trust.h"
#include "layers/setup/config.h"
#include "platform/text/utf8.h"
#include "sandbox/sandbox.h"

namespace korvale_desktop::agent_launch {
namespace {

constexpr std::string_view kLog = "korvale_desktop::agent_launch";
namespace preset = model::node::preset;
using model::node::AgentPreset;

// Codex homes whose lifecycle hooks this run of the desktop already offered:
// Codex asks the user once to trust them, so they are offered once per home.
std::mutex codex_hooks_offered_lock;
std::set<std::filesystem::path> codex_hooks_offered;

bool codex_hooks_offered_before(const std::filesystem::path& home) {
  std::lock_guard hold(codex_hooks_offered_lock);
  return codex_hooks_offered.contains(home);
}

// Shell, a custom command and a plain terminal are not among the seven
// agent kinds; the test is by kind, not by the manifests in force.
bool agent_kind(const AgentPreset& kind) {
  return !std::holds_alternative<preset::Shell>(kind) && !kind.is_custom();
}

std::string text_of(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::optional<std::string> value_of(const std::vector<std::pair<std::string, std::string>>& env,
                                    std::string_view name) {
  for (const auto& [key, value] : env) {
    if (key == name) return value;
  }
  return std::nullopt;
}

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

std::optional<std::filesystem::path> existing_folder(const std::string& root) {
  if (root.empty()) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return std::nullopt;
  return std::filesystem::path(root);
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
std::expected<std::filesystem::path, std::string> container_engine(const std::optional<std::string>& named) {
  if (named) {
    if (!korvale::sandbox_run::is_docker(*named)) {
      return std::unexpected(fmt::format("the container engine {} is neither docker nor podman", *named));
    }
    auto found = resolve(*named);
    if (!found) return std::unexpected(found.error().text());
    return *found;
  }
  auto docker = resolve("docker");
  if (docker) return *docker;
  if (auto podman = resolve("podman")) return *podman;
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

}  // namespace

bool offer_codex_hooks(const std::filesystem::path& home) {
  std::lock_guard hold(codex_hooks_offered_lock);
  return codex_hooks_offered.insert(home).second;
}

bool runs_in_sandbox(const model::workspace::WorkspaceDocument& document, const model::StoredNode& node) {
  if (!node.agent_preset || !agent_kind(*node.agent_preset)) return false;
  if (document.remote_binding || node.host) return false;
  auto config = layers::setup::load_config(document.workspace.project_root);
  return config && config->sandbox.has_value();
}

std::expected<AgentCommand, LaunchError> launch_for(const model::workspace::WorkspaceDocument& document,
                                                    const model::StoredNode& node, std::string_view peer_id,
                                                    const BridgeParts& parts, const LaunchContext& context) {
  const LaunchEnvironment& env = context.environment;

  // 1. Kind.
  const AgentPreset kind = node.agent_preset.value_or(AgentPreset{preset::Shell{}});
  const std::string label(kind.label());
  const std::string name(kind.key());
  const auto refuse = [&](std::string_view reason) {
    return std::unexpected(LaunchError::refused(fmt::format("{} can't start: {}", label, reason)));
  };
  const auto sandbox_refusal = [&](std::string_view reason) {
    return std::unexpected(LaunchError::refused(fmt::format("{} can't start in its sandbox: {}", label, reason)));
  };

  // 2. Pause.
  if (auto reason = manifests::paused(name)) {
    return std::unexpected(LaunchError::refused(fmt::format("{} is paused: {}", label, *reason)));
  }

  // 3. Role and launch options.
  std::optional<agents::roles::ResolvedRole> role;
  model::node::AgentLaunch options = node.agent_launch;
  if (node.agent_role) {
    const auto library = roles_library();
    role = agents::roles::resolve(*node.agent_role, library);
    if (role->rules.read_only) {
      options.read_only = true;
      options.skip_permissions = false;
    } else if (options.read_only || role->rules.ask_permissions) {
      options.skip_permissions = false;
    }
  }

  // 4. Where it runs, and this computer's managed agent settings.
  const bool remote = document.remote_binding.has_value() || node.host.has_value();
  agents::native::NativeLimits limits;
  if (!remote) {
    limits = agents::native::read_from(context.etc / "claude-code", context.etc / "codex");
    if (auto refusal = agents::native::check(kind, options, limits)) return refuse(*refusal);
  }

  // The policies in force, asked before anything of the agent is looked up
  // or written: a refused launch leaves no account folder, key record, hook
  // or instruction file behind. The sandbox is judged as the launch below
  // will; a configuration that does not load counts as none here, and is
  // refused in its own words further on when the policy lets it through.
  auto layers = layers::setup::load_config(document.workspace.project_root);
  const bool sandboxed = !remote && agent_kind(kind) && layers && layers->sandbox.has_value();
  if (!std::holds_alternative<preset::Shell>(kind)) {
    if (const auto& problem = managed_policy::problem()) return refuse(*problem);
    const entitlement::Effective policy = policy_cache::effective();
    if (auto refusal = policy.check_launch({.model = node.agent_model,
                                            .preset = name,
                                            .skip_permissions = options.skip_permissions && !options.read_only,
                                            .sandboxed = sandboxed})) {
      return refuse(*refusal);
    }
  }

  // 5. Command-line tool.
  std::optional<std::string> cli = remote ? std::nullopt : cli_path();

  const auto manifests = manifests::manifests();
  const agents::manifest::Manifest* manifest = manifests::find(manifests, name);

  // 6. Account.
  agents::launch::Account account;
  if (node.agent_account_id && manifest) {
    if (!context.accounts) return refuse("accounts are not loaded");
    auto part = context.accounts->account_part(*manifest, *node.agent_account_id, peer_id, remote);
    if (!part) {
      if (part.error().waiting()) return std::unexpected(part.error());
      return refuse(part.error().text);
    }
    account = std::move(*part);
  }

  // 7. Codex home and the user's own notify command.
  const bool codex = std::holds_alternative<preset::Codex>(kind);
  std::optional<agents::launch::CodexHome> codex_home;
  std::optional<std::filesystem::path> codex_folder;
  std::string codex_config;
  if (codex) {
    agents::launch::LoginCodexHome login{agents::launch::LoginCodexHome::NotConsulted{}};
    if (!remote && !env.no_login_env) {
      login = context.state_root ? local_files::login_codex_home(*context.state_root)
                                 : agents::launch::LoginCodexHome{agents::launch::LoginCodexHome::Unavailable{}};
    }
    codex_home = agents::launch::codex_home_for_terminal(value_of(account.set, "CODEX_HOME"), login, env.codex_home,
                                                         env.home);
    codex_folder = local_files::folder_of(*codex_home);
    codex_config = local_files::codex_config_text(codex_folder);
  }
  const std::vector<std::string> user_notify = agents::launch::codex_user_notify(codex ? codex_config : "");

  // 8. Layers configuration (read above): of it only the `sandbox` table counts here.
  if (!layers) return refuse(layers.error());
  const std::filesystem::path project(document.workspace.project_root);

  // 9. Sandbox trust, also without a table: switching the sandbox off is a
  // change of setup like any other.
  if (!remote && agent_kind(kind) && context.state_root) {
    const std::optional<sandbox::DockerProfile> profile = sandboxed ? layers->sandbox : std::nullopt;
    auto trusted = sandbox_trust::check(*context.state_root, project, sandbox::setup_fingerprint(project, profile),
                                        sandbox::passes_host_values(profile));
    if (!trusted) return refuse(trusted.error());
  }

  // 10. The bridge inside the container: the tool mounted at its place
  // there, and the layer's socket.
  std::optional<sandbox::BridgeAccess> sandbox_bridge;
  if (sandboxed) {
    if (!cli) {
      diag::warn(kLog, "no Linux korvale CLI ships with this build: sandboxed agents run without the bridge");
    } else if (context.state_root) {
      sandbox_bridge = sandbox::BridgeAccess{
          .cli = *cli,
          .endpoint = sandbox::BridgeAccess::Socket{local_files::socket_folder(*context.state_root) /
                                                    bridge_net::endpoint_name(parts.workspace, parts.canvas,
                                                                              parts.layer)}};
      cli = std::string(sandbox::kCliInside);
    }
    // Without the bridge the tool is not mounted: a host path means nothing inside.
    if (!sandbox_bridge) cli.reset();
  }

  // 11. Hook port, when the installed agent speaks the HTTP hooks.
  std::optional<std::uint16_t> hook_port;
  if (!remote && !sandboxed && manifest && manifest->http_hooks_from && context.state_root &&
      installed_from(manifest->program, manifest->http_hooks_from)) {
    hook_port = local_files::hook_port(*context.state_root);
  }

  // 12. Codex's lifecycle hooks: only once the user trusts them, or offered
  // once per home and run (Codex then asks the user). The offer is taken
  // only by a launch that starts, not by this build of it.
  bool lifecycle_hooks = false;
  std::optional<std::filesystem::path> hooks_offered_home;
  if (!remote && !sandboxed && manifest && manifest->lifecycle_hooks_from && codex_folder &&
      installed_from(manifest->program, manifest->lifecycle_hooks_from)) {
    if (agents::launch::codex_hooks_trusted(codex_config)) {
      lifecycle_hooks = true;
    } else if (!options.read_only && !codex_hooks_offered_before(*codex_folder)) {
      lifecycle_hooks = true;
      hooks_offered_home = *codex_folder;
    }
  }

  // 13. Codex-on-Linux bridge plan.
  std::optional<LaunchNotice> notice;
  std::optional<BridgePlan> plan;
  bool sandbox_left_to_codex = false;
  std::vector<std::uint16_t> open_ports;
  // The project's main checkout costs a git run: asked once, when needed.
  std::optional<std::optional<std::filesystem::path>> main_root;
  const auto main_root_of = [&](const std::filesystem::path& folder) {
    if (!main_root) main_root = main_worktree_root(folder);
    return *main_root;
  };
  if (manifest) {
    const agents::launch::CodexHome no_home{agents::launch::CodexHome::Unverified{}};
    plan = bridge_plan(BridgePlanInput{.manifest = *manifest,
                                       .remote = remote,
                                       .in_container = sandboxed,
                                       .user_config = codex_config,
                                       .document = document,
                                       .codex_home = codex_home ? *codex_home : no_home,
                                       .codex_home_folder = codex_folder ? std::optional(text_of(*codex_folder))
                                                                         : std::nullopt,
                                       .parts = parts,
                                       .state_root = context.state_root,
                                       .etc_codex = context.etc / "codex",
                                       .main_root = main_root_of},
                       notice);
    if (plan && codex) {
      if (auto project = existing_folder(document.workspace.project_root)) {
        sandbox_left_to_codex =
            agents::launch::codex_sandbox_left_to_codex(codex_config, *project, main_root_of(*project));
      }
    }
    if (plan && (options.read_only || sandbox_left_to_codex)) {
      auto gate = check_listeners();
      if (gate.unavailable) {
        diag::warn(kLog, "listening sockets unread: Codex's sandbox isn't let in to the bridge");
        plan.reset();
      } else if (gate.refusal) {
        notice = LaunchNotice{LaunchNotice::Kind::BridgeWithheld, std::move(*gate.refusal)};
        plan.reset();
      } else {
        open_ports = std::move(gate.open_ports);
      }
    }
  }

  // 14. A session the agent never wrote down starts afresh: asked to resume
  // it, Claude Code asks the user what it means, and Gemini CLI and Copilot
  // CLI do not start at all.
  std::optional<model::node::AgentSession> session = node.agent_session;
  if (!remote && !sandboxed && session && session->id && session->launched && !session->pick &&
      !session_written_down(kind, account, env, *session->id)) {
    diag::info(kLog, fmt::format("{} session never used: starting it again", label), {{"node", node.id.value}});
    session->launched = false;
  }

  // 15. The agents' homes and this terminal's own folder.
  std::optional<std::filesystem::path> grok_home;
  if (env.grok_home) grok_home = *env.grok_home;
  else if (env.home) grok_home = std::filesystem::path(*env.home) / ".grok";
  std::optional<std::filesystem::path> gemini_home;
  if (env.gemini_cli_home) gemini_home = *env.gemini_cli_home;
  else if (env.home) gemini_home = *env.home;
  std::optional<std::filesystem::path> terminal_dir;
  if (!remote && context.state_root) terminal_dir = local_files::instructions_folder(*context.state_root, peer_id);

  // 16. The command.
  agents::launch::LaunchInput input{
      .grok_home = grok_home,
      .gemini_home = gemini_home,
      .terminal_dir = terminal_dir,
      .preset = kind,
      .account = account,
      .options = options,
      .user_notify = user_notify,
      .session = session,
      .account_id = node.agent_account_id,
      .model = node.agent_model,
      .role = role,
      .cli = cli,
      .bridge = plan ? std::optional(agents::launch::BridgeSandbox{plan->socket, plan->token, plan->address})
                     : std::nullopt,
      .hook_port = hook_port,
      .orchestrator = node.orchestrator,
      .agent_shared = agent_shared(document, node, kind),
      .remote = remote,
      .codex_lifecycle_hooks = lifecycle_hooks,
      .hooks_restricted = !remote && limits.hooks_restricted,
      .sandbox_left_to_codex = sandbox_left_to_codex,
  };
  auto built = agents::launch::build_launch(*manifests, input);
  if (!built) return refuse(built.error().text());
  AgentCommand command{.notice = std::move(notice),
                       .env = std::move(built->env),
                       .env_remove = std::move(built->env_remove),
                       .program = std::nullopt,
                       .codex_hooks_home = std::move(hooks_offered_home)};

  // 17. Codex features picked by the user's own arguments keep the bridge out.
  if (plan && !command.notice && !built->bridge_sandboxed && sandbox_left_to_codex && !options.read_only &&
      !options.skip_permissions) {
    auto choice = agents::launch::codex_features_choice(options.extra);
    if (!choice) choice = agents::launch::codex_features_choice(account.args);
    if (choice) {
      command.notice = LaunchNotice{
          LaunchNotice::Kind::BridgeWithheld,
          fmt::format("Korvale's bridge isn't offered to Codex here: {} picks Codex's sandbox or features (use "
                      "--enable or --disable for other features)",
                      *choice)};
    }
  }

  // 18.-19. The bridge's own address for the agent's sandbox.
  if (built->bridge_sandboxed && plan) {
    if (!command.notice && !listeners_noticed() && !open_ports.empty()) {
      command.notice = LaunchNotice{
          LaunchNotice::Kind::OpenListeners,
          fmt::format("Codex's commands can also reach programs that listen on all addresses here: {}. See Settings.",
                      ports_text(open_ports))};
    }
    command.env.emplace_back("KORVALE_BRIDGE_TCP", plan->address);
    profile_used();
  }

  // 20. The Codex home the bridge profile was checked against, so that
  // Codex reads the configuration that was checked and no other.
  if (built->bridge_sandboxed && codex_home && !value_of(command.env, "CODEX_HOME")) {
    if (auto checkable = codex_home->checkable()) command.env.emplace_back("CODEX_HOME", *checkable);
  }

  // 23. The program in the sandbox: the engine runs the agent's own command
  // line in the container, or the tool's sandbox-run verb does when there
  // are notes to print or an image to build first.
  if (sandboxed && built->program) {
    auto wrapped = sandbox::wrap_with(layers->sandbox, *built->program, built->args, project,
                                      sandbox_name(document.workspace, node.id), true, sandbox_bridge,
                                      passed_by_name(command.env));
    if (!wrapped) return sandbox_refusal(wrapped.error().text());
    auto engine = container_engine(context.container_engine);
    if (!engine) return sandbox_refusal(fmt::format("Docker is needed ({})", engine.error()));
    const std::string engine_path = text_of(*engine);
    if (wrapped->build || !wrapped->notes.empty()) {
      const std::optional<std::string> tool = cli_path();
      if (tool) {
        command.program = std::pair{*tool, wrapped->sandbox_run_args(engine_path)};
      } else if (wrapped->build) {
        return sandbox_refusal("building its image needs the korvale CLI next to korvaled");
      }
    }
    if (!command.program) command.program = std::pair{engine_path, std::move(wrapped->args)};
  }

  // 24. The program, found before anything is written so that a launch
  // refused here leaves no file in the user's agent folders.
  if (built->program && !sandboxed) {
    if (!remote && !kind.is_custom()) {
      auto resolved = resolve_launch(*built->program);
      if (!resolved) {
        auto refusal = LaunchError::refused(fmt::format("{} can't start: {}", label, resolved.error().text()));
        refusal.missing_program = *built->program;
        return std::unexpected(std::move(refusal));
      }
      std::vector<std::string> arguments = std::move(resolved->args);
      arguments.insert(arguments.end(), built->args.begin(), built->args.end());
      command.program = std::pair{text_of(resolved->program), std::move(arguments)};
    } else {
      command.program = std::pair{*built->program, std::move(built->args)};
    }
  }

  // 21. Files.
  if (remote && !built->files.empty()) {
    return std::unexpected(
        LaunchError::refused(fmt::format("{} can't start on a remote host yet: it needs setup files there", label)));
  }
  if (auto failed = local_files::write_files(built->files)) return std::unexpected(std::move(*failed));

  // 25. PATH, outside the sandbox only: the container has its own.
  if (!remote && !sandboxed) {
    if (auto path = widened_path(); path && !has_path_variable(command.env)) command.env.emplace_back("PATH", *path);
  }
  return command;
}

}  // namespace korvale_desktop::agent_launch
