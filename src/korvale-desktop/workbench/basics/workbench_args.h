#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/addresses.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/environment.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/desk/audit/write_reports.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/basics/wake.h"
#include "korvale-desktop/workbench/support/support_environment.h"
#include "store/paths.h"
#include "store/writer.h"
#include "ui_tokens/theme.h"

// What start-up hands the main window's workbench: the state folder and
// its writer, the environment as read once, and start-up's stores and
// services (a test's workbench has fresh ones of its own).
namespace korvale_desktop::workbench {

struct WorkbenchArgs {
  store::StateRoot root;
  std::shared_ptr<const store::DocumentWriter> writer;
  std::shared_ptr<desk::audit::WriteFailures> write_failures = std::make_shared<desk::audit::WriteFailures>();
  ui_tokens::Theme theme;
  // How the hub finds korvaled (read from the environment at start-up).
  machines::terminal_hub::HubConfig hub;
  // HOME as start-up read it: the folder offered for a new canvas.
  std::optional<std::string> home;
  // Where the default data folder is, for the follow-up of a data-folder move.
  store::DataFolderEnvironment data_folder;
  // What the support sheet redacts and where it saves.
  support::SupportEnvironment support;
  // Appends to the desktop's audit log; empty when it is not open.
  std::function<void(audit::Action)> audit;
  // What agent launches read of the desktop's environment.
  crew::launch::LaunchEnvironment agents;
  // upkeep: KORVALE_DOCS_URL as start-up read it.
  std::optional<std::string> docs_url;
  // How long a layer's setup commands may run, when not the usual 10
  // minutes (test builds, from the environment at start-up).
  std::optional<std::chrono::milliseconds> setup_limit;
  // The usage statistics part of settings.json as start-up read it; none
  // (a workbench made by a test) starts no statistics worker.
  std::optional<desk::settings::UsageStatsSettings> usage_stats;
  // The cloud service's addresses and this computer's name at sign-in, as
  // start-up read them; none (a workbench made by a test) builds no
  // account panel.
  std::optional<account::CloudEnvironment> cloud;
  std::string device_name = "This computer";
  // Self-update's state and its check thread (start-up's; a test's
  // workbench has one of its own).
  std::shared_ptr<cloud::updates::Updates> updates = std::make_shared<cloud::updates::Updates>();
  // What the account panel learns of the session, settings sync and the
  // organisation's state, which start with the account panel.
  std::shared_ptr<cloud::sign_in::SignInState> sign_in = std::make_shared<cloud::sign_in::SignInState>();
  std::shared_ptr<cloud::sync::SyncWorker> sync = std::make_shared<cloud::sync::SyncWorker>();
  std::shared_ptr<cloud::team::Team> team = std::make_shared<cloud::team::Team>();
  // Sound cues and desktop notifications; none: neither plays nor shows.
  std::shared_ptr<desk::sound::Cues> cues;
  std::shared_ptr<const desk::notify::Notifier> notifier;
  // The telemetry recorder and its consent (start-up's, set up; a test's
  // workbench has one that was never set up).
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry = std::make_shared<cloud::telemetry::Telemetry>();
  // This installation's id, as start-up read or made it once for the run;
  // none: the workbench reads it itself.
  std::optional<std::string> desktop_id;
  // The desktop's preferences (start-up's, loaded); a test's workbench
  // gives its own or has one that is not loaded.
  std::shared_ptr<desk::settings::Store> settings = std::make_shared<desk::settings::Store>();
  // A data-folder move's hand-over, holding the folder's lock to the end.
  std::shared_ptr<desk::data_move::HandOver> hand_over = std::make_shared<desk::data_move::HandOver>();
  // This computer's live usage and its scan (start-up's); a test's
  // workbench has one that never scans.
  std::shared_ptr<statistics::worker::LiveUsage> live_usage = std::make_shared<statistics::worker::LiveUsage>();
  // The paired devices (start-up's); none: no companion.
  std::shared_ptr<cloud::companion::Shared> companion;
  // The agent programs' caps (start-up's); none: no caps.
  std::shared_ptr<crew::caps::Caps> caps;
  // The role library (start-up's); none: the built-in roles only.
  std::shared_ptr<crew::roles::Roles> roles;
  // The usage statistics worker's cell (start-up's, which the workbench
  // starts the worker into when usage_stats is given).
  std::shared_ptr<statistics::worker::Service> stats = std::make_shared<statistics::worker::Service>();
  // The folder of this build's servers that remote hubs install from, as
  // start-up named it; none (a test's workbench): none ship.
  std::optional<std::filesystem::path> servers;
  // The askpass broker (start-up's, which the workbench answers and hands
  // to its hubs and canvases); none (a test's workbench): it starts one of
  // its own.
  std::shared_ptr<const desk::askpass::AskpassServer> askpass;
  // The slot of the one merge test that runs (start-up's; a test's
  // workbench has one of its own).
  std::shared_ptr<canvas::merge_test::Slot> merge_test = std::make_shared<canvas::merge_test::Slot>();
  // The user's agent accounts (start-up's, loaded); none: no accounts.
  std::shared_ptr<crew::accounts::Accounts> accounts;
  // The run's managed and effective policy (start-up's); a test's workbench
  // has one of its own, with no managed policy.
  std::shared_ptr<crew::policy::Policy> policy = std::make_shared<crew::policy::Policy>();
  // The agent manifests and pauses in force (start-up's, refreshed); a
  // test's workbench has the built-in ones.
  std::shared_ptr<crew::manifests::InForce> manifests = std::make_shared<crew::manifests::InForce>();
  // The installed-programs lookup (start-up's, with this process's PATH);
  // a test's workbench has one that knows no PATH.
  std::shared_ptr<crew::launch::ProgramLookup> programs = std::make_shared<crew::launch::ProgramLookup>();
};

// Start-up's stores and services as the window keeps them, to hand on to
// its canvases, sheets and sections (taken from WorkbenchArgs; the fields
// there say what each is).
struct WindowStores {
  std::shared_ptr<cloud::sign_in::SignInState> sign_in;
  std::shared_ptr<cloud::sync::SyncWorker> sync;
  std::shared_ptr<cloud::team::Team> team;
  std::shared_ptr<desk::sound::Cues> cues;
  std::shared_ptr<const desk::notify::Notifier> notifier;
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry;
  std::shared_ptr<desk::settings::Store> settings;
  std::shared_ptr<desk::data_move::HandOver> hand_over;
  std::shared_ptr<statistics::worker::LiveUsage> live_usage;
  std::shared_ptr<cloud::companion::Shared> companion;
  std::shared_ptr<crew::caps::Caps> caps;
  std::shared_ptr<crew::roles::Roles> roles_library;
  std::shared_ptr<statistics::worker::Service> stats;
  std::optional<std::filesystem::path> servers;
  std::shared_ptr<canvas::merge_test::Slot> merge_test_slot;
  std::shared_ptr<crew::accounts::Accounts> accounts;
  std::shared_ptr<crew::policy::Policy> policy;
  std::shared_ptr<crew::manifests::InForce> manifests;
  std::shared_ptr<crew::launch::ProgramLookup> programs;
};

// The stores moved out of start-up's arguments (window_stores.cpp).
WindowStores take_stores(WorkbenchArgs& args);

}  // namespace korvale_desktop::workbench
