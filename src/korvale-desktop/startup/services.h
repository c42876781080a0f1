#pragma once

#include <memory>

#include "korvale-desktop/account_ui/signed_in.h"
#include "korvale-desktop/caps/caps_store.h"
#include "korvale-desktop/companion/companion.h"
#include "korvale-desktop/cues/notify.h"
#include "korvale-desktop/cues/sound.h"
#include "korvale-desktop/roles/library.h"
#include "korvale-desktop/data_move/data_move.h"
#include "korvale-desktop/settings/settings.h"
#include "korvale-desktop/settings_sync/settings_sync.h"
#include "korvale-desktop/team/team.h"
#include "korvale-desktop/telemetry/telemetry_state.h"
#include "korvale-desktop/updates/state.h"
#include "korvale-desktop/usage_stats/live_scan.h"
#include "korvale-desktop/usage_stats/worker.h"

// What start-up owns for the whole run: the stores, workers and threads the
// window and its views read. Each consumer is handed the slice it reads;
// nothing below start-up reaches for them otherwise. Made before the
// window and gone after it: its members end their threads and wait for
// them, last made first.
namespace korvale_desktop::startup {

struct Services {
  // The desktop's preferences, read once.
  std::shared_ptr<settings::Store> settings;
  // A data-folder move's hand-over, which holds the folder's lock until
  // this goes, at the very end of the run.
  std::shared_ptr<data_move::HandOver> hand_over = std::make_shared<data_move::HandOver>();
  // This computer's live usage and its "usage-scan" thread.
  std::shared_ptr<usage::LiveUsage> live_usage = std::make_shared<usage::LiveUsage>();
  // Self-update's state and the update-check thread.
  std::shared_ptr<updates::Updates> updates;
  // What the account panel learns of the session, for the workers.
  std::shared_ptr<account_ui::SignInState> sign_in = std::make_shared<account_ui::SignInState>();
  // The settings-sync worker and its threads.
  std::shared_ptr<settings_sync::SyncWorker> sync;
  // The organisation's state and the "team" thread.
  std::shared_ptr<team::Team> team = std::make_shared<team::Team>();
  // Sound cues and their "cue" thread; desktop notifications.
  std::shared_ptr<sound::Cues> cues;
  std::shared_ptr<const notify::Notifier> notifier;
  // The usage statistics worker's cell and its "usage-stats" thread.
  std::shared_ptr<usage_stats::Service> stats = std::make_shared<usage_stats::Service>();
  // The role library.
  std::shared_ptr<roles::Roles> roles;
  // The agent programs' caps.
  std::shared_ptr<caps::Caps> caps;
  // The paired devices, their relay connections and their keychain work.
  std::shared_ptr<companion::Shared> companion;
  // The telemetry recorder and the sender's thread.
  std::shared_ptr<telemetry::Telemetry> telemetry;
};

}  // namespace korvale_desktop::startup
