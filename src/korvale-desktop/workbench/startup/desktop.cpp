#include "korvale-desktop/workbench/startup/desktop.h"

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "account/addresses.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "diag/panic_hook.h"
#include "diag/session_marker.h"
#include "host_client/ping_answerer.h"
#include "host_client/service.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/telemetry/sender.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/skills_thread.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/desk/data_move/mover/mover.h"
#include "korvale-desktop/desk/perf/trace.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/desk/single_instance/single_instance.h"
#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "korvale-desktop/workbench/basics/desktop_id.h"
#include "korvale-desktop/workbench/startup/audit_export.h"
#include "korvale-desktop/workbench/startup/audit_trail.h"
#include "korvale-desktop/workbench/startup/options.h"
#include "korvale-desktop/workbench/startup/services.h"
#include "korvale-desktop/workbench/startup/write_reports.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "platform/gui/sdl_platform.h"
#include "platform/sys/folders.h"
#include "platform/sys/thread.h"
#include "secrets/keychain.h"
#include "store/file_io.h"
#include "store/paths.h"
#include "store/tighten.h"
#include "store/writer.h"
#include "ui_kit/icon.h"
#include "ui_tokens/theme.h"
#include "usage/scan/settings.h"

namespace korvale_desktop::workbench::startup {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTarget = "startup";

// The agents' home variables as start-up read them, for the usage scan's
// default transcript roots.
::usage::scan::EnvReader agent_homes(const crew::launch::LaunchEnvironment& agents) {
  return [agents](std::string_view name) -> std::optional<std::string> {
    if (name == "CLAUDE_CONFIG_DIR") return agents.claude_config_dir;
    if (name == "CODEX_HOME") return agents.codex_home;
    if (name == "GEMINI_CLI_HOME") return agents.gemini_cli_home;
    if (name == "COPILOT_HOME") return agents.copilot_home;
    if (name == "HOME") return agents.home;
    return std::nullopt;
  };
}

cloud::companion::Options companion_options([[maybe_unused]] const Config& config) {
  cloud::companion::Options options;
#ifdef KORVALE_TEST_HOOKS
  if (config.companion_test_ca) {
    options.relay.ca_file = *config.companion_test_ca;
    options.push = {.ca_file = *config.companion_test_ca, .allow_local_addresses = true};
  }
#endif
  return options;
}

desk::data_move::MoverEnvironment mover_environment(const Config& config) {
  desk::data_move::MoverEnvironment environment;
  environment.log = config.log;
  environment.data_folder = config.data_folder;
  if (config.temp_dir) environment.temp_dir = *config.temp_dir;
  if (config.move_lock_wait) environment.lock_wait = *config.move_lock_wait;
  environment.relaunch = config.move_relaunch;
  environment.desktop_id = [](const std::filesystem::path& folder) { return workbench::desktop_id(folder); };
  return environment;
}

void say(std::string_view line) {
  std::fprintf(stderr, "korvale-desktop: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::expected<store::StateRoot, std::string> state_root(const Run& run, const Config& config) {
  if (run.state_dir) {
    if (auto made = store::make_folders(*run.state_dir); !made) return std::unexpected(made.error().text());
    return store::StateRoot{*run.state_dir, store::RootOrigin::CommandLine};
  }
  auto resolved = store::StateRoot::resolve(config.data_folder);
  if (!resolved) return std::unexpected(resolved.error().text());
  return *resolved;
}

// What older builds left readable by other users in the data folder (canvas
// documents, the sidebar's project paths, logs) becomes its owner's only.
// Everything written from now on is private from the start.
void make_private(const std::filesystem::path& data_folder) {
  const store::tighten::Tightened done = store::tighten::tighten_data_folder(data_folder);
  if (done.changed > 0) {
    diag::info(kTarget, "data folder made private", {{"folder", data_folder}, {"changed", done.changed}});
  }
  if (done.failed > 0) {
    diag::warn(kTarget, "data folder not made private throughout",
               {{"folder", data_folder}, {"failed", done.failed}, {"error", done.first_error.value_or("")}});
  }
}

int run_desktop(const Run& run, const Config& config, std::chrono::steady_clock::time_point started_at) {
  // Before any thread: later threads spawn processes, which read the environment.
  gui::SdlPlatform::name_app("korvale");
  const std::string version(build_info::version());
  auto root = state_root(run, config);
  if (!root) {
    say("no usable state directory: " + root.error());
    return 1;
  }

  std::unique_ptr<desk::single_instance::Instance> instance;
  std::optional<std::string> lock_error;
  auto single = desk::single_instance::start(root->dir, version, config.activation_token);
  if (!single) {
    lock_error = single.error().text();
  } else if (std::holds_alternative<desk::single_instance::Activated>(*single)) {
    return 0;
  } else if (std::holds_alternative<desk::single_instance::NotAnswering>(*single)) {
    const bool chosen = root->origin == store::RootOrigin::Environment || root->origin == store::RootOrigin::CommandLine;
    desk::single_instance::alert(desk::single_instance::not_answering(chosen ? std::optional(root->dir) : std::nullopt));
    return 1;
  } else {
    instance = std::move(std::get<desk::single_instance::First>(*single).instance);
  }

  // Declared before the window, so gone after it.
  Services services;

  // 1.-3. Logging, the lock warning, crash capture and the session marker.
  diag::init_logging_with_files("info", config.log, root->dir / "logs", "desktop");
  // The performance trace is decided before anything paints or types.
  if (config.perf_trace) desk::perf::configure(*config.perf_trace);
  if (lock_error) {
    diag::warn(kTarget, "this data folder can't be locked: a second copy of Korvale could open it too",
               {{"error", *lock_error}});
  }
  make_private(root->dir);
  diag::install_panic_hook(root->dir, version);
  auto marker = diag::SessionMarker::start(root->dir, version);
  if (marker.previous) {
    diag::warn(kTarget, "previous session did not exit cleanly",
               {{"version", marker.previous->version}, {"age_secs", marker.previous->age_secs}});
  }

  // This installation's id, read or made once: the whole run says the same.
  const std::string desktop = workbench::desktop_id(root->dir);

  // The managed policy is read once for the whole run, by the first
  // policy question: telemetry's cap asks it.
#ifdef KORVALE_TEST_HOOKS
  services.policy = std::make_shared<crew::policy::Policy>(
      config.managed_policy_folder ? crew::policy::folder_file_for_tests(*config.managed_policy_folder)
                                   : crew::policy::machine_file());
#else
  services.policy = std::make_shared<crew::policy::Policy>(crew::policy::machine_file());
#endif
  const auto effective_policy = [policy = services.policy] { return policy->effective(); };
  // 4.-9. Telemetry (the saved consent, the queues and the heartbeat of a
  // session that did not end cleanly) and its sender, the audit log and
  // the agent versions thread.
  const bool has_service = account::cloud_url(config.cloud).has_value();
  services.telemetry = std::make_shared<cloud::telemetry::Telemetry>(
      [policy = services.policy] { return policy->effective().telemetry_cap(); });
  cloud::telemetry::set_up(*services.telemetry, root->dir, version,
                    {.unclean_version = marker.previous ? std::optional(marker.previous->version) : std::nullopt,
                     .has_service = has_service});
  if (has_service && !cloud::telemetry::start(*services.telemetry, *account::cloud_url(config.cloud))) {
    diag::warn(kTarget, "telemetry sender not started", {{"error", "the thread could not be started"}});
  }
  window::UiInputs inputs;
  inputs.workbench.telemetry = services.telemetry;
  inputs.workbench.audit = open_audit_trail(root->dir, instance != nullptr);
  // 6. Sound cues, and the bus desktop notifications go to.
  services.cues = std::make_shared<desk::sound::Cues>(root->dir, config.cues.places);
  services.notifier = std::make_shared<const desk::notify::Notifier>(config.cues.session_bus);
  inputs.workbench.cues = services.cues;
  inputs.workbench.notifier = services.notifier;
  // 7.-8. The managed policy's record, and the export to the collector it
  // may name.
  const entitlement::managed::Loaded& managed = services.policy->managed();
  if (managed.path && inputs.workbench.audit) {
    inputs.workbench.audit(audit::Action::managed_policy(!managed.problem.has_value()));
  }
  if (managed.audit_export) {
    auto wake = std::make_shared<ExportWake>();
    set_export_nudge(wake);
    ExportIdentity identity{.version = version, .desktop_id = desktop, .machine = config.machine_name};
    if (auto started = start_export(std::move(identity), *managed.audit_export, root->dir, std::move(wake))) {
      services.audit_export = std::move(*started);
    } else {
      diag::warn(kTarget, "audit export not started", {{"error", started.error()}});
    }
  }
  services.programs = std::make_shared<crew::launch::ProgramLookup>(
      crew::launch::ProcessEnvironment{config.path, config.daemon_path});
  // The askpass broker ssh and git ask the user through; the window answers
  // its prompts and hands it to the hubs and canvases.
  if (auto broker = desk::askpass::AskpassServer::start(config.has_display)) {
    services.askpass = std::make_shared<const desk::askpass::AskpassServer>(std::move(*broker));
  } else {
    diag::warn(kTarget, "no askpass socket; ssh hosts need keys", {{"error", broker.error()}});
  }
  // The versions probe goes by the built-in manifests: the remote
  // configuration is installed further on.
  crew::launch::start_version_probe(services.programs, services.manifests->manifests(), services.threads);

  // 10. The document writer and its reports.
  inputs.started = started_at;
  inputs.marker->marker.emplace(std::move(marker.marker));
  auto started = store::DocumentWriter::start(300ms);
  auto writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
  start_write_reports(std::move(started.reports), inputs.workbench.write_failures, services.threads);

  // 11.-14. The skills thread, usage, per-user stores, settings; the theme.
  crew::launch::start_skills_refresh(config.no_skills, config.data_folder.home, services.threads);
  // The live usage scan reads the agents' transcripts under the usage home,
  // with the agents' own home variables as start-up read them.
  services.live_usage->start({.off = config.no_usage,
                .home = config.usage_home,
                .env = agent_homes(config.agents),
                .pause = ::usage::scan::scan_pause(config.usage_scan_ms),
                .roots_every = ::usage::scan::roots_every(config.usage_roots_every, statistics::worker::kRootsEvery)});
  // The caps store, the role library and the agent accounts; a file moved
  // aside, kept as it is or from a newer build is said on the terminal and
  // in the log, as the window has no place for it yet.
  services.accounts = crew::accounts::Accounts::load(root->dir, {.keychain = std::make_shared<secrets::Keychain>(),
                                                                .worker = services.accounts_keychain.get(),
                                                                .wake = {},
                                                                .usage_roots = &services.live_usage->account_roots,
                                                                .manifests = services.manifests});
  inputs.workbench.accounts = services.accounts;
  services.caps = std::make_shared<crew::caps::Caps>(root->dir);
  inputs.workbench.caps = services.caps;
  services.roles = std::make_shared<crew::roles::Roles>(root->dir);
  inputs.workbench.roles = services.roles;
  for (const auto& notice : {services.caps->load_notice(), services.roles->notice(), services.accounts->notice()}) {
    if (notice) {
      diag::warn(kTarget, "per-user store notice", {{"notice", *notice}});
      say(*notice);
    }
  }
  // The paired devices, pending until the first tick's keychain fetch.
  cloud::companion::Options companion = companion_options(config);
  companion.worker = services.companion_keychain.get();
  services.companion = cloud::companion::make(root->dir, config.companion, std::move(companion));
  inputs.workbench.companion = services.companion;
  // The cached remote configuration, and its refresh from the service.
  services.manifests->start(root->dir, account::cloud_url(config.cloud));
  // The desktop's own preferences, read once; the statistics worker starts
  // with its part of them.
  services.settings = std::make_shared<desk::settings::Store>(root->dir);
  inputs.workbench.settings = services.settings;
  inputs.workbench.hand_over = services.hand_over;
  inputs.workbench.live_usage = services.live_usage;
  inputs.workbench.stats = services.stats;
  inputs.workbench.usage_stats = services.settings->get().usage_stats;
  ui_tokens::Theme theme = ui_tokens::Theme::load(root->dir / "theme.json");
  ui_tokens::apply_at_startup(theme);

  // 15. The UI.
  auto platform = gui::SdlPlatform::create();
  if (!platform) {
    say("could not open a window: " + platform.error().text());
    return 1;
  }
  gui::App app(**platform);
  app.set_reduced_motion(services.settings->get().reduced_motion);
  ui_kit::icon::Assets::install(app);
  inputs.instance = std::move(instance);
  inputs.version = version;
  inputs.workbench.root = *root;
  inputs.workbench.writer = writer;
  inputs.workbench.theme = std::move(theme);
  if (config.daemon_path) inputs.workbench.hub.daemon_path = *config.daemon_path;
  inputs.workbench.hub.default_data_dir = host_client::service::default_root(config.data_folder);
  inputs.workbench.home = config.data_folder.home;
  inputs.workbench.data_folder = config.data_folder;
  inputs.workbench.support = {config.redaction, config.support_home};
  inputs.workbench.agents = config.agents;
  inputs.workbench.docs_url = config.docs_url;
  services.updates =
      std::make_shared<cloud::updates::Updates>(run.appimage, config.appimage, config.update_channel, effective_policy);
  inputs.workbench.updates = services.updates;
  // The account side's workers start with the account panel.
  inputs.workbench.sign_in = services.sign_in;
  inputs.workbench.sync = services.sync =
      std::make_shared<cloud::sync::SyncWorker>(config.sync_every.value_or(std::chrono::seconds(60)));
  inputs.workbench.team = services.team;
  inputs.workbench.desktop_id = desktop;
  inputs.workbench.setup_limit = config.setup_limit;
  inputs.workbench.servers = machines::terminal_hub::servers_folder(config.server_dir);
  inputs.workbench.askpass = services.askpass;
  inputs.workbench.merge_test = services.merge_test;
  inputs.workbench.policy = services.policy;
  inputs.workbench.manifests = services.manifests;
  inputs.workbench.programs = services.programs;
  inputs.workbench.cloud = config.cloud;
  inputs.workbench.device_name = config.device_name;
  auto marker_holder = inputs.marker;
  auto ui = window::start_ui(app, std::move(inputs));
  if (!ui) {
    // The session marker stays: the next start hears of an unclean end.
    say("could not open a window: " + ui.error());
    return 1;
  }
  {
    // The services' pings are answered from this loop, so that an answer
    // says the window runs: a window whose loop stopped stops answering,
    // whatever its connections' own threads still do.
    host_client::client::PingAnswerer from_the_loop(
        [&app](host_client::client::SendPong send) { app.foreground().post(std::move(send)); });
    app.run();
  }
  // The loop also ends on SIGINT or SIGTERM, past both handlers: that end
  // is clean too (the writer flushes as it goes).
  ui->workbench.update(app, [](workbench::Workbench& w, gui::Cx<workbench::Workbench>&) { w.save_pending(); });
  cloud::companion::save_at_exit(*services.companion);
  window::finish(*marker_holder, *services.telemetry);
  ui->activation.reset();  // frees the data folder's lock
  return 0;
}

}  // namespace

int main(const std::vector<std::string>& args) {
  const auto started_at = std::chrono::steady_clock::now();
  auto what = read_arguments(args);
  // A hand-off mode that cannot do its job here fails, so the program that
  // started it does not take "nothing happened" for success.
  if (const auto* move = std::get_if<MoveData>(&what)) {
    return desk::data_move::run_helper({move->target, move->from, move->lock}, mover_environment(Config::from_environment()));
  }
  if (std::holds_alternative<FinishMacUpdate>(what)) {
    say("finishing a macOS update is not possible on this system; nothing was changed");
    return 1;
  }
  if (std::holds_alternative<PrintVersion>(what)) {
    std::printf("korvale-desktop %s\n", std::string(build_info::version()).c_str());
    return 0;
  }
  if (std::holds_alternative<UsageError>(what)) {
    std::fprintf(stderr, "%s\n", kUsage.data());
    return 2;
  }
  // The environment, read once here.
  return run_desktop(std::get<Run>(what), Config::from_environment(), started_at);
}

}  // namespace korvale_desktop::workbench::startup
