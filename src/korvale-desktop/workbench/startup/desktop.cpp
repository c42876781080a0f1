/*
 * Carries one start of the program from its argument list to an exit status. main settles the
 * short runs itself (the data move, the macOS hand-off, the version, a usage error) and passes the
 * rest to run_desktop with the environment read into one Config. There the order is fixed: state
 * folder, single-instance claim, logs, services and stores, then the platform and the window. The
 * start functions fill Services and the WorkbenchArgs inside UiInputs step by step, and run_window
 * receives both.
 */
#include "korvale-desktop/workbench/startup/desktop.h"

#include <cstdio>

#include "build_info/build_info.h"
#include "korvale-desktop/desk/audit/audit_trail.h"
#include "korvale-desktop/desk/data_move/mover/mover.h"
#include "korvale-desktop/workbench/basics/desktop_id.h"
#include "korvale-desktop/workbench/startup/logs_start.h"
#include "korvale-desktop/workbench/startup/options.h"
#include "korvale-desktop/workbench/startup/say.h"
#include "korvale-desktop/workbench/startup/services.h"
#include "korvale-desktop/workbench/startup/services_start.h"
#include "korvale-desktop/workbench/startup/single_instance_claim.h"
#include "korvale-desktop/workbench/startup/stores_start.h"
#include "korvale-desktop/workbench/startup/window_run.h"
#include "platform/gui/sdl_platform.h"
#include "store/file_io.h"
#include "store/paths.h"
#include "ui_kit/icon.h"
#include "ui_tokens/theme.h"

namespace korvale_desktop::workbench::startup {

namespace {

// The temporary folder and the lock wait are copied only when the Config has them; otherwise the
// values the MoverEnvironment was made with stand.
desk::data_move::MoverEnvironment mover_environment(const Config& config) {
  desk::data_move::MoverEnvironment environment;
  environment.log = config.log;
  environment.data_folder = config.data_folder;
  if (config.temp_dir) environment.temp_dir = *config.temp_dir;
  if (config.move_lock_wait) environment.lock_wait = *config.move_lock_wait;
  environment.relaunch = config.move_relaunch;
  // The id is looked up for whichever folder the mover names, not settled here.
  environment.desktop_id = [](const std::filesystem::path& folder) { return workbench::desktop_id(folder); };
  return environment;
}

std::expected<store::StateRoot, std::string> state_root(const Run& run, const Config& config) {
  // A folder from the command line wins outright: the environment is not consulted, and the folder
  // is made if need be. Its origin, CommandLine, is kept because the update watch asks for it
  // later.
  if (run.state_dir) {
    if (auto made = store::make_folders(*run.state_dir); !made) return std::unexpected(made.error().text());
    return store::StateRoot{*run.state_dir, store::RootOrigin::CommandLine};
  }
  auto resolved = store::StateRoot::resolve(config.data_folder);
  if (!resolved) return std::unexpected(resolved.error().text());
  return *resolved;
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
  // Comes before anything is logged or loaded, so a copy that is to exit leaves here without
  // starting any of that.
  Claim claim = claim_single_instance(*root, version, config.activation_token);
  if (claim.exit) return *claim.exit;

  // Declared before the window, so gone after it.
  Services services;
  // Returns two things used apart: the previous session's record goes to the telemetry, the marker
  // itself to the window's inputs.
  auto marker = start_logs_and_crash_capture(*root, version, config, claim.lock_error);
  // This installation's id, read or made once: the whole run says the same.
  const std::string desktop = workbench::desktop_id(root->dir);
  services.policy = read_managed_policy(config);
  window::UiInputs inputs;
  // A reference into inputs, so what the start functions put in it travels along when inputs is
  // moved into run_window.
  WorkbenchArgs& args = inputs.workbench;
  start_telemetry(services, args, *root, version, config, marker.previous);
  // Each record written wakes the export, which sends it at once.
  auto export_wake = std::make_shared<desk::audit::ExportWake>();
  // The second argument is false for a run that goes on without holding the instance. The callback
  // shares ownership of the wake, which therefore lives as long as the trail can call it.
  args.audit =
      desk::audit::open_audit_trail(root->dir, claim.instance != nullptr, [export_wake] { export_wake->nudge(); });
  start_cues(services, args, *root, config);
  start_audit_export(services, args, *root, {.version = version, .desktop_id = desktop, .machine = config.machine_name},
                     export_wake);
  start_agent_lookups(services, config);
  inputs.started = started_at;
  inputs.marker->marker.emplace(std::move(marker.marker));
  auto writer = start_document_writer(services, args);
  start_usage(services, *root, config);
  load_user_stores(services, args, *root, config);
  ui_tokens::Theme theme = ui_tokens::Theme::load(root->dir / "theme.json");
  ui_tokens::apply_at_startup(theme);

  // The services are already started here; on failure they end with this function's locals.
  auto platform = gui::SdlPlatform::create();
  if (!platform) {
    say("could not open a window: " + platform.error().text());
    return 1;
  }
  gui::App app(**platform);
  // Reads through services.settings, so the settings must be loaded by now.
  app.set_reduced_motion(services.settings->get().reduced_motion);
  ui_kit::icon::Assets::install(app);
  // Moved only now, because opening the audit trail above still had to test it.
  inputs.instance = std::move(claim.instance);
  inputs.version = version;
  make_update_and_sync_workers(services, args, run, config);
  hand_to_window(args, services,
                 {.root = *root, .writer = writer, .theme = std::move(theme), .desktop_id = desktop, .config = config});
  return run_window(app, std::move(inputs), services);
}

}  // namespace

int main(const std::vector<std::string>& args) {
  // Taken before the arguments are read, so the measured start includes that work.
  const auto started_at = std::chrono::steady_clock::now();
  auto what = read_arguments(args);
  // A hand-off mode that cannot do its job here fails, so the program that
  // started it does not take "nothing happened" for success.
  if (const auto* move = std::get_if<MoveData>(&what)) {
    // The move runs without claiming the instance or starting any service, and its status becomes
    // the program's.
    return desk::data_move::run_helper({move->target, move->from, move->lock},
                                       mover_environment(Config::from_environment()));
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
    // Printing through data() needs a terminating null, which kUsage has because it views a whole
    // string literal.
    std::fprintf(stderr, "%s\n", kUsage.data());
    return 2;
  }
  // The environment, read once here.
  return run_desktop(std::get<Run>(what), Config::from_environment(), started_at);
}

}  // namespace korvale_desktop::workbench::startup
