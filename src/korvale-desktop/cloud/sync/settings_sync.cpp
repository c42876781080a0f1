// The settings-sync worker's state, its thread, the key read and the
// rounds. A round itself is the engine's (settings_sync::run_once); here is
// when it runs, with what, and what is read again after it.
#include "korvale-desktop/cloud/sync/settings_sync.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "account/session.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "korvale-desktop/cloud/sync/offer_text.h"
#include "korvale-desktop/cloud/sync/readable.h"
#include "korvale-desktop/cloud/sync/worker_state.h"
#include "platform/sys/thread.h"
#include "secrets/keychain.h"
#include "settings_sync/round.h"

namespace korvale_desktop::cloud::sync {

namespace {

constexpr std::string_view kLog = "settings-sync";

// The key as the keychain holds it: a key, none, or why it could not be read.
using ReadKey = std::expected<std::optional<settings_sync::SyncKey>, std::string>;

ReadKey read_key(secrets::SecretStore& keychain) {
  if (keychain.locked()) return std::unexpected(fmt::format("{}{}", kReadFailed, secrets::kLockedText));
  auto stored = keychain.get("sync", "key");
  if (!stored) return std::unexpected(fmt::format("{}{}", kReadFailed, stored.error().message()));
  // A damaged entry counts as no key.
  if (!*stored) return std::nullopt;
  return settings_sync::SyncKey::from_code(**stored);
}

}  // namespace

SyncWorker::SyncWorker(std::chrono::milliseconds pause)
    : pause_(pause), keychain_worker_(std::make_unique<desk::keychain_jobs::Worker>("settings-sync-keychain")) {}

SyncWorker::~SyncWorker() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  now_.stop();
  now_.join();
  keychain_worker_.reset();
}

void SyncWorker::reload_stores() {
  std::function<void()> reload;
  {
    std::lock_guard lock(mutex_);
    if (sync_) reload = sync_->reload_stores;
  }
  if (reload) reload();
}

void SyncWorker::start(std::filesystem::path state_dir, std::string service_url,
                       std::shared_ptr<account::Account> account, StartOptions options) {
  {
    std::lock_guard lock(mutex_);
    if (sync_) return;
  }
  // What the last run offered, worked out again below over the files now.
  auto kept = settings_sync::load_offers(state_dir);
  {
    std::lock_guard lock(mutex_);
    if (sync_) return;
    auto sync = std::make_unique<detail::Sync>();
    detail::take_kept(*sync, std::move(kept));
    sync->state_dir = std::move(state_dir);
    sync->service_url = std::move(service_url);
    sync->account = std::move(account);
    sync->keychain = options.keychain ? std::move(options.keychain) : std::make_shared<secrets::Keychain>();
    sync->audit = std::move(options.audit);
    sync->signed_in = std::move(options.signed_in);
    sync->session_refused = std::move(options.refused);
    sync->reload_stores = std::move(options.reload_stores);
    sync_ = std::move(sync);
  }
  rework({});
  if (!options.start_thread) return;
  // Without the thread the key is never read and available() keeps saying
  // it is being read: nothing runs that could lose a change.
  try {
    thread_ = sys::spawn_thread("settings-sync", [this, every = pause_] {
      if (!reread_key()) {
        diag::warn(kLog, "sync key not read; read again each round", {{"error", status().problem.value_or("")}});
      }
      for (;;) {
        {
          std::unique_lock lock(stop_mutex_);
          if (stop_cv_.wait_for(lock, every, [this] { return stopping_; })) return;
        }
        round();
      }
    });
  } catch (const std::system_error&) {
    diag::warn(kLog, "settings sync not started", {{"error", "the thread could not be started"}});
  }
}

bool SyncWorker::reread_key() {
  std::shared_ptr<secrets::SecretStore> keychain;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return false;
    if (!sync_->key_unread) return true;
    keychain = sync_->keychain;
  }
  const ReadKey read = read_key(*keychain);
  std::lock_guard lock(mutex_);
  // A key change that ended meanwhile stands over what was read before it.
  if (!sync_->key_unread) return true;
  if (!read) {
    sync_->problem = read.error();
    return false;
  }
  diag::info(kLog, "sync key read from the keychain", {{"on", read->has_value() ? "true" : "false"}});
  sync_->problem.reset();
  sync_->last_ok_ms.reset();
  sync_->on = read->has_value();
  sync_->key = *read;
  sync_->key_unread = false;
  return true;
}

void SyncWorker::round() {
  if (!reread_key()) return;
  std::optional<settings_sync::SyncKey> key;
  std::filesystem::path state_dir;
  std::string service_url;
  std::shared_ptr<account::Account> account;
  std::function<void(const account::AccountError&, std::string_view)> refused_by;
  {
    std::lock_guard lock(mutex_);
    if (!sync_ || !sync_->key) return;
    key = sync_->key;
    state_dir = sync_->state_dir;
    service_url = sync_->service_url;
    account = sync_->account;
    refused_by = sync_->session_refused;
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
  const settings_sync::RoundOptions options{.readable = readable, .clock = now_ms};
  auto report = settings_sync::run_once(client, **session, state_dir, *key, now_ms(), options);
  if (report && (!report->pulled.empty() || !report->removed.empty())) {
    diag::info(
        kLog, "settings synced",
        {{"pulled", std::to_string(report->pulled.size())}, {"deleted", std::to_string(report->removed.size())}});
    reload_stores();
  }
  if (!report) {
    if (const auto* refused = report.error().as<settings_sync::SyncError::Account>(); refused && refused_by) {
      refused_by(refused->error, **session);
    }
    diag::warn(kLog, "settings sync", {{"error", report.error().to_string()}});
    // A round that failed may have written what it pulled before it ended:
    // the stores must not go on saving their older copies over it.
    reload_stores();
  }

  if (report) settle_offers(*report);
  std::lock_guard lock(mutex_);
  if (!sync_) return;
  if (report) {
    sync_->last_ok_ms = now_ms();
    sync_->problem.reset();
    // Each good round says its own refusals: one a later round does not
    // make again (the service lists that document fine now, or took it)
    // no longer holds. A round that fails says nothing of them.
    sync_->refused.clear();
    for (const settings_sync::Refused& refused : report->refused) {
      // One kept to be taken is said on its own line, with its button.
      const bool offered =
          std::any_of(report->kept.begin(), report->kept.end(),
                      [&](const settings_sync::KeptAside& k) { return k.refused && k.name == refused.name; });
      if (!offered) sync_->refused[refused.name] = in_user_words(refused.reason, refused.name);
    }
  } else {
    const auto* mismatch = report.error().as<settings_sync::SyncError::CodeMismatch>();
    sync_->problem = in_user_words(report.error().to_string(), mismatch ? mismatch->name : std::string());
  }
}

Status SyncWorker::status() {
  std::lock_guard lock(mutex_);
  if (!sync_) return {};
  std::vector<std::string> refused;
  for (const auto& [name, reason] : sync_->refused) refused.push_back(reason);
  return Status{sync_->last_ok_ms, sync_->problem, std::move(refused), sync_->on};
}

std::optional<std::string> SyncWorker::key_code() {
  std::lock_guard lock(mutex_);
  if (!sync_ || !sync_->key) return std::nullopt;
  return sync_->key->code();
}

std::optional<std::string> SyncWorker::available() {
  std::function<SignedIn()> signed_in;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return std::string(kNoService);
    if (sync_->key_unread) return sync_->problem.value_or(std::string(kReading));
    signed_in = sync_->signed_in;
  }
  switch (signed_in ? signed_in() : SignedIn::Unknown) {
    case SignedIn::Out:
      return std::string(kSignInFirst);
    case SignedIn::In:
      return std::nullopt;
    case SignedIn::Unknown:
      break;
  }
  return std::string(kSignInUnknown);
}

std::optional<Change> SyncWorker::pending_change() {
  std::lock_guard lock(mutex_);
  if (!sync_ || !sync_->pending) return std::nullopt;
  return sync_->pending->kind;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  if (whole > (std::numeric_limits<std::uint64_t>::max() - 999) / 1000)
    return std::numeric_limits<std::uint64_t>::max();
  return whole * 1000 + static_cast<std::uint64_t>(millis.count());
}

}  // namespace korvale_desktop::cloud::sync
