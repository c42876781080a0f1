// The settings-sync worker's state, its thread, the key read and the
// rounds. A round itself is the engine's (account::sync::run_once); here is
// when it runs, with what, and what is read again after it.
#include "korvale-desktop/settings_sync/settings_sync.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "account/session.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "korvale-desktop/account_ui/signed_in.h"
#include "korvale-desktop/agent_accounts/accounts.h"
#include "korvale-desktop/caps/caps_store.h"
#include "korvale-desktop/roles/library.h"
#include "korvale-desktop/settings_sync/readable.h"
#include "korvale-desktop/settings_sync/worker_state.h"
#include "platform/sys/thread.h"
#include "secrets/keychain.h"
#include "settings_sync/round.h"

namespace korvale_desktop::settings_sync {

namespace detail {
std::mutex SYNC_LOCK;
std::optional<Sync> SYNC;
}  // namespace detail

namespace {

using detail::SYNC;
using detail::SYNC_LOCK;
constexpr std::string_view kLog = "settings-sync";
constexpr auto kEvery = std::chrono::seconds(60);

// The pause before each round; 0 for the minute.
std::atomic<std::int64_t> g_pause_ms{0};

std::chrono::milliseconds pause_between_rounds() {
  const std::int64_t ms = g_pause_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kEvery);
}

// The key as the keychain holds it: a key, none, or why it could not be read.
using ReadKey = std::expected<std::optional<account::sync::SyncKey>, std::string>;

ReadKey read_key(secrets::SecretStore& keychain) {
  if (keychain.locked()) return std::unexpected(fmt::format("{}{}", kReadFailed, secrets::kLockedText));
  auto stored = keychain.get("sync", "key");
  if (!stored) return std::unexpected(fmt::format("{}{}", kReadFailed, stored.error().message()));
  // A damaged entry counts as no key.
  if (!*stored) return std::nullopt;
  return account::sync::SyncKey::from_code(**stored);
}

}  // namespace

void detail::reload_stores() {
  caps::reload();
  agent_accounts::reload();
  roles::reload();
}

void start(std::filesystem::path state_dir, std::string service_url, std::shared_ptr<account::Account> account,
           StartOptions options) {
  {
    std::lock_guard lock(SYNC_LOCK);
    if (SYNC) return;
    detail::Sync sync;
    sync.state_dir = std::move(state_dir);
    sync.service_url = std::move(service_url);
    sync.account = std::move(account);
    sync.keychain = options.keychain ? std::move(options.keychain) : std::make_shared<secrets::Keychain>();
    sync.audit = std::move(options.audit);
    SYNC = std::move(sync);
  }
  if (!options.start_thread) return;
  // Without the thread the key is never read and available() keeps saying
  // it is being read: nothing runs that could lose a change.
  (void)sys::spawn_detached("settings-sync", [every = pause_between_rounds()] {
    if (!reread_key()) {
      diag::warn(kLog, "sync key not read; read again each round", {{"error", status().problem.value_or("")}});
    }
    for (;;) {
      std::this_thread::sleep_for(every);
      round();
    }
  });
}

void set_round_pause(std::chrono::milliseconds pause) { g_pause_ms.store(pause.count()); }

bool reread_key() {
  std::shared_ptr<secrets::SecretStore> keychain;
  {
    std::lock_guard lock(SYNC_LOCK);
    if (!SYNC) return false;
    if (!SYNC->key_unread) return true;
    keychain = SYNC->keychain;
  }
  const ReadKey read = read_key(*keychain);
  std::lock_guard lock(SYNC_LOCK);
  // A key change that ended meanwhile stands over what was read before it.
  if (!SYNC->key_unread) return true;
  if (!read) {
    SYNC->problem = read.error();
    return false;
  }
  diag::info(kLog, "sync key read from the keychain", {{"on", read->has_value() ? "true" : "false"}});
  SYNC->problem.reset();
  SYNC->last_ok_ms.reset();
  SYNC->on = read->has_value();
  SYNC->key = *read;
  SYNC->key_unread = false;
  return true;
}

void round() {
  if (!reread_key()) return;
  std::optional<account::sync::SyncKey> key;
  std::filesystem::path state_dir;
  std::string service_url;
  std::shared_ptr<account::Account> account;
  {
    std::lock_guard lock(SYNC_LOCK);
    if (!SYNC || !SYNC->key) return;
    key = SYNC->key;
    state_dir = SYNC->state_dir;
    service_url = SYNC->service_url;
    account = SYNC->account;
  }
  // Signed out, or a session that cannot be read now: nothing to record,
  // the next minute asks again.
  if (!account || account->store().locked()) return;
  auto session = [&] {
    auto held = account->lock();
    return account->store().get();
  }();
  if (!session || !*session) return;

  const auto client = account::Client::with_redirects(service_url, build_info::version(), 10);
  // The stamp is read once the round holds the folder's lock, so that a
  // round that waited for another never stamps its uploads older.
  const account::sync::RoundOptions options{.readable = readable, .clock = now_ms};
  auto report = account::sync::run_once(client, **session, state_dir, *key, now_ms(), options);
  if (report && (!report->pulled.empty() || !report->removed.empty())) {
    diag::info(kLog, "settings synced",
               {{"pulled", std::to_string(report->pulled.size())}, {"deleted", std::to_string(report->removed.size())}});
    detail::reload_stores();
  }
  if (!report) {
    if (const auto* refused = report.error().as<account::sync::SyncError::Account>()) {
      account_ui::note_refusal(refused->error, **session);
    }
    diag::warn(kLog, "settings sync", {{"error", report.error().to_string()}});
    // A round that failed may have written what it pulled before it ended:
    // the stores must not go on saving their older copies over it.
    detail::reload_stores();
  }

  std::lock_guard lock(SYNC_LOCK);
  if (!SYNC) return;
  if (report) {
    SYNC->last_ok_ms = now_ms();
    SYNC->problem.reset();
    detail::note_replaced(*SYNC, report->kept);
    // A refusal stands until a round takes or sends that document.
    for (const auto* taken : {&report->pulled, &report->pushed, &report->removed}) {
      for (const std::string& name : *taken) SYNC->refused.erase(name);
    }
    for (const account::sync::Refused& refused : report->refused) SYNC->refused[refused.name] = refused.reason;
  } else {
    SYNC->problem = report.error().to_string();
  }
}

Status status() {
  std::lock_guard lock(SYNC_LOCK);
  if (!SYNC) return {};
  std::vector<std::string> refused;
  for (const auto& [name, reason] : SYNC->refused) refused.push_back(reason);
  return Status{SYNC->last_ok_ms, SYNC->problem, std::move(refused), SYNC->on};
}

std::optional<std::string> key_code() {
  std::lock_guard lock(SYNC_LOCK);
  if (!SYNC || !SYNC->key) return std::nullopt;
  return SYNC->key->code();
}

std::optional<std::string> available() {
  {
    std::lock_guard lock(SYNC_LOCK);
    if (!SYNC) return std::string(kNoService);
    if (SYNC->key_unread) return SYNC->problem.value_or(std::string(kReading));
  }
  switch (account_ui::SIGNED_IN.load()) {
    case 1: return std::string(kSignInFirst);
    case 2: return std::nullopt;
    default: return std::string(kSignInUnknown);
  }
}

std::optional<Change> pending_change() {
  std::lock_guard lock(SYNC_LOCK);
  if (!SYNC || !SYNC->pending) return std::nullopt;
  return SYNC->pending->kind;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  if (whole > (std::numeric_limits<std::uint64_t>::max() - 999) / 1000) return std::numeric_limits<std::uint64_t>::max();
  return whole * 1000 + static_cast<std::uint64_t>(millis.count());
}

}  // namespace korvale_desktop::settings_sync
