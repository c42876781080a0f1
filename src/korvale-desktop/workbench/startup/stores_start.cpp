/*
 * Starts the writer and the threads that work on the user's data, then loads the per-user stores
 * and shares them with the window through WorkbenchArgs. Several stores are given raw pointers
 * into other members of Services, so they depend on that struct's declaration order to keep the
 * workers alive longer. Problems found while loading are reported but do not stop start-up.
 */
#include "korvale-desktop/workbench/startup/stores_start.h"

#include "account/addresses.h"
#include "diag/logging.h"
#include "korvale-desktop/crew/launch/startup_threads/skills_thread.h"
#include "korvale-desktop/desk/audit/write_reports.h"
#include "korvale-desktop/workbench/startup/say.h"
#include "secrets/keychain.h"
#include "usage/scan/settings.h"

namespace korvale_desktop::workbench::startup {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTarget = "startup";

// The agents' home variables as start-up read them, for the usage scan's
// default transcript roots.
::usage::scan::EnvReader agent_homes(const crew::launch::LaunchEnvironment& agents) {
  // The reader captures a copy of the variables, so it does not depend on the Config it came from.
  // A name outside this list answers nullopt and is not looked up in the process's environment.
  return [agents](std::string_view name) -> std::optional<std::string> {
    if (name == "CLAUDE_CONFIG_DIR") return agents.claude_config_dir;
    if (name == "CODEX_HOME") return agents.codex_home;
    if (name == "GEMINI_CLI_HOME") return agents.gemini_cli_home;
    if (name == "COPILOT_HOME") return agents.copilot_home;
    if (name == "HOME") return agents.home;
    return std::nullopt;
  };
}

// Without the test hooks these are the plain defaults. With them, one CA file serves both the
// relay and push, and push may also reach local addresses.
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

}  // namespace

std::shared_ptr<store::DocumentWriter> start_document_writer(Services& services, WorkbenchArgs& args) {
  auto started = store::DocumentWriter::start(300ms);
  // Starting yields two halves: the writer is moved out to be shared with the caller, and the
  // reports go to a reader among start-up's threads.
  auto writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
  desk::audit::start_write_reports(std::move(started.reports), args.write_failures, services.threads);
  return writer;
}

// The scan's settings are still text in Config and are parsed here, as they are passed on.
void start_usage(Services& services, const store::StateRoot& root, const Config& config) {
  crew::launch::start_skills_refresh(config.no_skills, config.data_folder.home, services.threads);
  // The scan reads the agents' transcripts under the usage home, with the
  // agents' own home variables as start-up read them.
  services.live_usage->start(
      {.off = config.no_usage,
       .home = config.usage_home,
       .env = agent_homes(config.agents),
       .pause = ::usage::scan::scan_pause(config.usage_scan_ms),
       .roots_every = ::usage::scan::roots_every(config.usage_roots_every, statistics::worker::kRootsEvery),
       .sessions_file = root.dir / statistics::worker::kSessionAccountsFile});
}

void load_user_stores(Services& services, WorkbenchArgs& args, const store::StateRoot& root, const Config& config) {
  // The worker and usage_roots are plain pointers that own nothing; accounts_keychain and
  // live_usage are declared before accounts in Services and so are destroyed after it.
  services.accounts = crew::accounts::Accounts::load(root.dir, {.keychain = std::make_shared<secrets::Keychain>(),
                                                                .worker = services.accounts_keychain.get(),
                                                                .wake = {},
                                                                .usage_roots = &services.live_usage->account_roots,
                                                                .manifests = services.manifests});
  args.accounts = services.accounts;
  services.caps = std::make_shared<crew::caps::Caps>(root.dir);
  args.caps = services.caps;
  services.roles = std::make_shared<crew::roles::Roles>(root.dir);
  args.roles = services.roles;
  // Runs once all three stores are loaded, and sends each notice both to the log and to the
  // terminal.
  for (const auto& notice : {services.caps->load_notice(), services.roles->notice(), services.accounts->notice()}) {
    if (notice) {
      diag::warn(kTarget, "per-user store notice", {{"notice", *notice}});
      say(*notice);
    }
  }
  // The paired devices, pending until the first tick's keychain fetch.
  cloud::companion::Options companion = companion_options(config);
  // Must be set before the options are moved into make below.
  companion.worker = services.companion_keychain.get();
  services.companion = cloud::companion::make(root.dir, config.companion, std::move(companion));
  args.companion = services.companion;
  // The address may be empty here: unlike the telemetry sender, this start is called either way.
  services.manifests->start(root.dir, account::cloud_url(config.cloud));
  // Read once; the statistics worker starts with its part of them.
  services.settings = std::make_shared<desk::settings::Store>(root.dir);
  args.settings = services.settings;
  args.hand_over = services.hand_over;
  args.live_usage = services.live_usage;
  args.stats = services.stats;
  // Comes from the settings store made just above, which must therefore exist first.
  args.usage_stats = services.settings->get().usage_stats;
}

}  // namespace korvale_desktop::workbench::startup
