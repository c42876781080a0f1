#pragma once

#include <memory>
#include <thread>

#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "platform/sys/thread_set.h"

// What start-up owns for the whole run: the stores, workers and threads the
// window and its views read. Each consumer is handed the slice it reads;
// nothing below start-up reaches for them otherwise. Made before the
// window and gone after it: its members end their threads and wait for
// them, last made first.
namespace korvale_desktop::workbench::startup {

struct Services {
  // Start-up's own threads (the write reports' reader, the agent versions'
  // probe, the skills refresh): made first, so joined last of all.
  sys::ThreadSet threads;
  // The desktop's preferences, read once.
  std::shared_ptr<desk::settings::Store> settings;
  // This computer's managed policy, read once by the first question, and
  // the effective policy the account panel publishes; asked by telemetry,
  // self-update, launches and the window, so made before them all.
  std::shared_ptr<crew::policy::Policy> policy;
  // The agent manifests and pauses in force, and the "remote-config"
  // thread that refreshes them.
  std::shared_ptr<crew::manifests::InForce> manifests = std::make_shared<crew::manifests::InForce>();
  // Which agent programs are installed, along which path, and their
  // versions; the "agent-versions" thread holds it until it ends.
  std::shared_ptr<crew::launch::ProgramLookup> programs;
  // A data-folder move's hand-over, which holds the folder's lock until
  // this goes, at the very end of the run.
  std::shared_ptr<desk::data_move::HandOver> hand_over = std::make_shared<desk::data_move::HandOver>();
  // This computer's live usage and its "usage-scan" thread.
  std::shared_ptr<statistics::worker::LiveUsage> live_usage = std::make_shared<statistics::worker::LiveUsage>();
  // Self-update's state and the update-check thread.
  std::shared_ptr<cloud::updates::Updates> updates;
  // What the account panel learns of the session, for the workers.
  std::shared_ptr<cloud::sign_in::SignInState> sign_in = std::make_shared<cloud::sign_in::SignInState>();
  // The settings-sync worker and its threads.
  std::shared_ptr<cloud::sync::SyncWorker> sync;
  // The organisation's state and the "team" thread.
  std::shared_ptr<cloud::team::Team> team = std::make_shared<cloud::team::Team>();
  // Sound cues and their "cue" thread; desktop notifications.
  std::shared_ptr<desk::sound::Cues> cues;
  std::shared_ptr<const desk::notify::Notifier> notifier;
  // The usage statistics worker's cell and its "usage-stats" thread.
  std::shared_ptr<statistics::worker::Service> stats = std::make_shared<statistics::worker::Service>();
  // The agent accounts' keychain worker, made before the store and so gone
  // after it (its last jobs may hold the store).
  std::shared_ptr<desk::keychain_jobs::Worker> accounts_keychain =
      std::make_shared<desk::keychain_jobs::Worker>("agent-accounts-keychain");
  // The user's agent accounts; their own-folder accounts' transcripts go to
  // live_usage, made before them.
  std::shared_ptr<crew::accounts::Accounts> accounts;
  // The role library.
  std::shared_ptr<crew::roles::Roles> roles;
  // The agent programs' caps.
  std::shared_ptr<crew::caps::Caps> caps;
  // The worker of the companion's keychain writes, made before the
  // companion and so gone after it.
  std::shared_ptr<desk::keychain_jobs::Worker> companion_keychain =
      std::make_shared<desk::keychain_jobs::Worker>("companion-keychain-writes");
  // The paired devices and their relay connections.
  std::shared_ptr<cloud::companion::Shared> companion;
  // The telemetry recorder and the sender's thread.
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry;
  // The askpass broker ssh and git ask the user through. Its accept thread
  // and the threads of the connections it serves end and are joined with
  // it (an asker still waiting is answered Cancel).
  std::shared_ptr<const desk::askpass::AskpassServer> askpass;
  // The slot of the one merge test that runs; its thread holds the slot
  // too, until its result is back.
  std::shared_ptr<canvas::merge_test::Slot> merge_test = std::make_shared<canvas::merge_test::Slot>();
  // The audit export to the managed policy's collector, when it names one:
  // stopped and joined first.
  std::jthread audit_export;
};

}  // namespace korvale_desktop::workbench::startup
