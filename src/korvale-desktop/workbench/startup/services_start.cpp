/*
 * Makes the run's services one step at a time, storing each in Services and sharing those the
 * window needs through WorkbenchArgs. The policy has to be in place before telemetry, the audit
 * export and self-update are set up, since all three use services.policy. A telemetry sender,
 * audit export or askpass broker that fails to start is logged as a warning, and start-up goes on
 * without it.
 */
#include "korvale-desktop/workbench/startup/services_start.h"

#include "account/addresses.h"
#include "diag/logging.h"
#include "korvale-desktop/cloud/telemetry/sender.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"

namespace korvale_desktop::workbench::startup {

namespace {

constexpr std::string_view kTarget = "startup";

}  // namespace

// Config is read only when the test hooks are compiled in, hence maybe_unused; with them, an unset
// folder still leads to the machine's file.
std::shared_ptr<crew::policy::Policy> read_managed_policy([[maybe_unused]] const Config& config) {
#ifdef KORVALE_TEST_HOOKS
  return std::make_shared<crew::policy::Policy>(config.managed_policy_folder
                                                    ? crew::policy::folder_file_for_tests(*config.managed_policy_folder)
                                                    : crew::policy::machine_file());
#else
  return std::make_shared<crew::policy::Policy>(crew::policy::machine_file());
#endif
}

void start_telemetry(Services& services, WorkbenchArgs& args, const store::StateRoot& root, const std::string& version,
                     const Config& config, const std::optional<diag::PreviousSession>& previous) {
  const bool has_service = account::cloud_url(config.cloud).has_value();
  // The callback holds its own reference to the policy and asks it at each call, so the cap is not
  // frozen at start-up.
  services.telemetry = std::make_shared<cloud::telemetry::Telemetry>(
      [policy = services.policy] { return policy->effective().telemetry_cap(); });
  cloud::telemetry::set_up(
      *services.telemetry, root.dir, version,
      {.unclean_version = previous ? std::optional(previous->version) : std::nullopt, .has_service = has_service});
  // has_service is tested first, so the address is dereferenced only when there is one; set_up
  // above runs either way.
  if (has_service && !cloud::telemetry::start(*services.telemetry, *account::cloud_url(config.cloud))) {
    diag::warn(kTarget, "telemetry sender not started", {{"error", "the thread could not be started"}});
  }
  args.telemetry = services.telemetry;
}

void start_cues(Services& services, WorkbenchArgs& args, const store::StateRoot& root, const Config& config) {
  services.cues = std::make_shared<desk::sound::Cues>(root.dir, config.cues.places);
  services.notifier = std::make_shared<const desk::notify::Notifier>(config.cues.session_bus);
  args.cues = services.cues;
  args.notifier = services.notifier;
}

void start_audit_export(Services& services, const WorkbenchArgs& args, const store::StateRoot& root,
                        desk::audit::ExportIdentity identity, std::shared_ptr<desk::audit::ExportWake> wake) {
  // A reference into the policy object, which services.policy keeps alive.
  const entitlement::managed::Loaded& managed = services.policy->managed();
  // The record carries true when the policy loaded without a problem. It is written before the
  // return below, so a policy that names no export is still recorded.
  if (managed.path && args.audit) args.audit(audit::Action::managed_policy(!managed.problem.has_value()));
  if (!managed.audit_export) return;
  if (auto started = desk::audit::start_export(std::move(identity), *managed.audit_export, root.dir, std::move(wake))) {
    // The thread moves into the last member of Services, which is destroyed first, so the export
    // stops while the other services still exist.
    services.audit_export = std::move(*started);
  } else {
    diag::warn(kTarget, "audit export not started", {{"error", started.error()}});
  }
}

void start_agent_lookups(Services& services, const Config& config) {
  // Made before the version probe at the end, which is handed this same lookup.
  services.programs =
      std::make_shared<crew::launch::ProgramLookup>(crew::launch::ProcessEnvironment{config.path, config.daemon_path});
  // The window answers the broker's prompts and hands it to the hubs and
  // canvases.
  if (auto broker = desk::askpass::AskpassServer::start(config.has_display)) {
    services.askpass = std::make_shared<const desk::askpass::AskpassServer>(std::move(*broker));
  } else {
    diag::warn(kTarget, "no askpass socket; ssh hosts need keys", {{"error", broker.error()}});
  }
  crew::launch::start_version_probe(services.programs, services.manifests->manifests(), services.threads);
}

void make_update_and_sync_workers(Services& services, WorkbenchArgs& args, const Run& run, const Config& config) {
  services.updates = std::make_shared<cloud::updates::Updates>(
      run.appimage, config.appimage, config.update_channel, [policy = services.policy] { return policy->effective(); });
  args.updates = services.updates;
  // Without an override the pause is 60 seconds; a sync_every of 1500 ms is used as it is.
  args.sync = services.sync =
      std::make_shared<cloud::sync::SyncWorker>(config.sync_every.value_or(std::chrono::seconds(60)));
}

}  // namespace korvale_desktop::workbench::startup
