#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "account/error.h"
#include "audit/action.h"
#include "korvale-desktop/cloud/sync/key_change_error.h"
#include "korvale-desktop/cloud/sync/offer.h"
#include "korvale-desktop/desk/keychain_jobs/reply.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "platform/sys/thread_set.h"
#include "settings_sync/round.h"
#include "settings_sync/sync_key.h"

namespace account {
class Account;
}
namespace secrets {
class SecretStore;
}

// The desktop's side of settings sync: when a round runs (a minute after
// start, then every minute, and once at once after a key was kept), with
// which key, session and folder, and what follows one (the stores whose
// files it changed are read again). The sync key lives in memory and in the
// system keychain ("sync" / "key") only; every change of it is written by
// the "settings-sync-keychain" worker, never on the caller's thread.
//
//   auto sync = std::make_shared<sync::SyncWorker>();  // start-up's
//   sync->start(root, service_url, account, {.signed_in = ..., .reload_stores = ...});  // the workbench
//   if (auto why = sync->available()) show(*why);
//   auto reply = sync->set_key(*settings_sync::SyncKey::generate());
//   // off the UI thread: reply->wait() gives ok, the keychain's refusal, or none (the job never ran)
//
// Before start() every call has an answer of its own. The state's lock is
// held only for copies, never while the keychain, the session store or the
// network is used. The worker's threads end with it.
namespace korvale_desktop::cloud::sync {

inline constexpr std::string_view kNoService = "This build has no Korvale service to sync through yet.";
inline constexpr std::string_view kReading = "Reading this computer's sync key from the keychain\u2026";
inline constexpr std::string_view kSignInFirst = "Sign in first (bottom left), on each computer, with the same email.";
inline constexpr std::string_view kSignInUnknown =
    "The keychain has not said whether you are signed in yet; Korvale asks again every minute.";
inline constexpr std::string_view kReadFailed = "The keychain could not be read: ";

struct Status {
  std::optional<std::uint64_t> last_ok_ms;  // when the last successful round ended
  std::optional<std::string> problem;       // the last failure, word for word
  std::vector<std::string> refused;         // why documents were refused, word for word, by name
  bool on = false;                          // this computer holds a sync key
  friend bool operator==(const Status&, const Status&) = default;
};

enum class Change {
  On,
  Off
};

// Whether this desktop is signed in, as the keychain last said: unknown
// (not said yet), signed out or signed in.
enum class SignedIn {
  Unknown,
  Out,
  In
};

struct StartOptions {
  // The keychain the key is kept in; the system's by default.
  std::shared_ptr<secrets::SecretStore> keychain;
  // Records sync_turned_on and sync_turned_off; may be empty.
  std::function<void(audit::Action)> audit;
  // Tests run rounds themselves.
  bool start_thread = true;
  // Whether the person is signed in; unset: not said yet.
  std::function<SignedIn()> signed_in;
  // A call made with `session` was answered with `error`.
  std::function<void(const account::AccountError& error, std::string_view session)> refused;
  // The stores whose files a round or a bring-back changed read them again.
  std::function<void()> reload_stores;
};

// The key change's answer: ok, or why the keychain did not take it. A reply
// that closes without a value means the job never ran.
using ChangeReply = desk::keychain_jobs::Reply<std::expected<void, KeyChangeError>>;

namespace detail {
struct Sync;
}

class SyncWorker : public std::enable_shared_from_this<SyncWorker> {
 public:
  // `pause` comes before each round; test builds set it from start-up's
  // KORVALE_TEST_SYNC_EVERY_MS.
  explicit SyncWorker(std::chrono::milliseconds pause = std::chrono::seconds(60));
  // Ends the "settings-sync" thread and the keychain worker, and waits for
  // them.
  ~SyncWorker();
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // Makes the state (the first call wins) and starts the "settings-sync"
  // thread: the key is read, then a round runs every pause.
  void start(std::filesystem::path state_dir, std::string service_url, std::shared_ptr<account::Account> account,
             StartOptions options = {});

  // One round: the key read again when it is still unread, the session
  // taken from the account's store, the engine run, the stores reloaded.
  void round();
  // Reads the key from the keychain while it is unread; false when the
  // read failed (the problem is kept and the next round tries again).
  bool reread_key();

  // Keeps `key` in the keychain and in memory, then runs a round at once.
  std::expected<ChangeReply, KeyChangeError> set_key(const settings_sync::SyncKey& key);
  // Removes the key from the keychain and memory; the synced files stay.
  std::expected<ChangeReply, KeyChangeError> turn_off();

  Status status();
  // The sync code of the key held in memory, to show on this computer's
  // own screen; none when sync is off here or was never started.
  std::optional<std::string> key_code();
  // None: sync can be used now; otherwise why not, for the user.
  std::optional<std::string> available();
  // The kind of the newest key change asked for and not yet done.
  std::optional<Change> pending_change();

  // What the sync sheet offers (offers.cpp): the versions rounds kept
  // aside, each with what taking it changes here as last worked out. They
  // and the dismissals are kept in "sync-offers.json" across restarts.
  std::vector<Offer> offers();
  // Why the offers could not be read back or kept, for the sheet.
  std::optional<std::string> offers_problem();
  // Grows with every change of offers().
  std::uint64_t offer_changes();
  // Works every offer out again over the files as they are now; one that
  // would change nothing goes.
  void refresh_offers();
  // The kept versions the sheet that owns their document has not said yet,
  // of the documents `owns` names; each is given out once.
  std::vector<settings_sync::KeptAside> take_untold(const std::function<bool(std::string_view document)>& owns);
  // Takes an offer as it was shown: writes its preview's bytes (or removes
  // the file) while that offer is still there and the file is still the one
  // the preview was worked out over, and refuses otherwise (an offer a
  // newer version replaced is said so), working it out again. The stores read the
  // file again; the next round sends it up, and tells the other computer
  // of entries a change of this computer's went over.
  std::expected<Taken, TakeError> take(const Offer& shown);
  // Drops an offer; the same version kept again is not offered again.
  void dismiss(const std::string& id);

 private:
  // After a good round: the offers worked out again, then the round's own
  // added.
  void settle_offers(const settings_sync::Report& report);
  void rework(const std::vector<settings_sync::KeptAside>& fresh);
  // Writes "sync-offers.json" as the offers stand, unless a later state
  // went already.
  void save_offers();
  std::expected<ChangeReply, KeyChangeError> change(Change kind, std::optional<settings_sync::SyncKey> key);
  void settle(std::uint64_t generation);
  void reload_stores();

  const std::chrono::milliseconds pause_;
  std::mutex mutex_;
  std::unique_ptr<detail::Sync> sync_;  // none before start()
  // Taken while "sync-offers.json" is written, after mutex_ is let go.
  std::mutex offers_saving_;
  std::optional<std::uint64_t> offers_saved_;  // the offer_changes last written
  // The thread's stop: set, under stop_mutex_, by the destructor.
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
  // The rounds a key change starts at once.
  sys::ThreadSet now_;
  // Declared last, so it ends first: a job under way finishes before the
  // state it uses goes.
  std::unique_ptr<desk::keychain_jobs::Worker> keychain_worker_;
};

// Writes the key's code into the keychain, or removes it for none.
std::expected<void, KeyChangeError> write_key(secrets::SecretStore& keychain, const std::optional<std::string>& code);

// Wall-clock milliseconds since 1970: 0 before it, the largest on overflow.
std::uint64_t now_ms();

}  // namespace korvale_desktop::cloud::sync
