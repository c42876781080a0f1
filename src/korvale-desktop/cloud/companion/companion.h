#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "companion_client/client.h"
#include "companion_client/push.h"
#include "companion_client/seal.h"
#include "korvale-desktop/cloud/companion/pairing_file.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::desk::keychain_jobs {
class Worker;
}
namespace secrets {
class SecretStore;
}

// The process-wide companion: phones and browsers paired through the cloud
// relay. One value behind one mutex, made once at start-up:
//
//   auto companion = companion::make(root, companion::Environment::from(lookup));
//   if (auto why = companion::unavailable()) show(*why);
//   for (const auto& row : companion::pairings()) draw(row);
//
// Who takes the lock: the canvas views' ticks and the sheet (UI thread), the
// keychain fetch thread in its second phase, the keychain worker's pair and
// unpair jobs. The relay client threads and the web push threads never do:
// they append to `inbox` and `gone`, each behind a mutex of its own, which
// may be taken while the companion lock is held, never the other way round.
// Dropping a Live waits for its relay thread, so that thread must never
// wait for the companion lock.
namespace korvale_desktop::cloud::companion {

// What the companion reads of the environment, handed down by start-up.
struct Environment {
  std::optional<std::string> relay_url;      // KORVALE_RELAY_URL
  std::optional<std::string> companion_url;  // KORVALE_COMPANION_URL: the page pairing links point to
  std::optional<std::string> computer_name;  // COMPUTERNAME
  std::optional<std::string> host_name;      // HOSTNAME
  static Environment from(const std::function<const char*(const char* name)>& lookup);
};

// The build's relay address; empty: none, so the companion is unavailable.
inline constexpr std::string_view kDefaultRelay = "";
// The subject of every VAPID claim.
inline constexpr std::string_view kVapidContact = "https://korvale.dev/companion";
inline constexpr size_t kMaxPairings = 8;
inline constexpr size_t kMaxDeviceName = 40;

inline constexpr std::string_view kNoRelay =
    "No relay is set up for this build yet (KORVALE_RELAY_URL), so phones can't reach it.";

// Trimmed, trailing "/" removed, used only with an "https://" or "http://"
// prefix; none otherwise.
std::optional<std::string> relay_base(const std::optional<std::string>& value);

// Seams for tests; the product uses the defaults.
struct Options {
  std::shared_ptr<secrets::SecretStore> store;  // none: the system keychain
  // The worker of the pairings' keychain writes, "companion-keychain-writes"
  // (start-up's, which outlives the companion); none: pairing and
  // unpairing are refused.
  desk::keychain_jobs::Worker* worker = nullptr;
  companion_client::ClientOptions relay;  // a test's certificate authority
  // Lets pushes reach a stand-in on 127.0.0.1; never set from anything a
  // device sends.
  companion_client::push::Transport push;
  std::function<std::chrono::steady_clock::time_point()> steady_now;  // none: the steady clock
};

// One pairing with a running relay connection.
struct Live {
  companion_client::CloudRelayClient client;
  PairingMeta meta;
  std::optional<std::string> last_state;  // the last state text sent; none: send the next in full
  uint32_t peers = 0;                     // devices on the channel now; 0: away
  // When the last state went out: the next waits kStateEvery after it,
  // however often the relay says a device came.
  std::optional<std::chrono::steady_clock::time_point> state_sent_at;
  // Devices that joined and have not said hello yet: before a state went
  // out since, and after (they hold it; their hello brings no copy of it).
  uint32_t joined_unsent = 0;
  uint32_t joined_sent = 0;
  // When each device (by the name it gives, "" for none) was last told of
  // a refused frame of each kind of refusal.
  std::map<std::pair<std::string, uint8_t>, std::chrono::steady_clock::time_point> refusal_told_at;
};

// Reading one pairing's secret back.
struct Found {
  companion_client::seal::Pairing pairing;
};
struct Missing {};
struct Failed {
  std::string text;
};
using Secret = std::variant<Found, Missing, Failed>;

struct PairingView {
  std::string id;
  std::vector<std::string> devices;
  uint64_t created_ms = 0;
  bool allow_prompts = false;
  uint32_t peers = 0;
  bool unpairing = false;
  friend bool operator==(const PairingView&, const PairingView&) = default;
};

// What the relay threads hand the tick, and how they wake the window so
// that it ticks at once (its own wake, which never takes the companion lock).
struct Inbox {
  std::mutex mutex;
  std::vector<std::pair<std::string, companion_client::CloudRelayEvent>> events;
  std::function<void()> wake;
};
// Push endpoints the push service called gone.
struct Gone {
  std::mutex mutex;
  std::vector<std::string> endpoints;
};

struct Companion {
  std::optional<companion_client::push::VapidKey> vapid;
  std::filesystem::path dir;
  std::list<Live> lives;
  std::vector<PairingMeta> pending;
  std::optional<std::string> relay;
  std::optional<std::string> companion_url;
  std::string desktop;  // the name devices are shown
  std::optional<std::chrono::steady_clock::time_point> next_fetch;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::shared_ptr<secrets::SecretStore> store;
  std::set<std::string, std::less<>> unpairing;
  std::set<std::pair<std::string, uint64_t>> seen;
  std::shared_ptr<Gone> gone = std::make_shared<Gone>();
  bool fetching = false;
  bool keychain_warned = false;
  bool vapid_wanted = false;
  bool vapid_tried = false;
  bool pairing_in_progress = false;
  bool file_writable = true;  // false: the file on disk could not be read nor moved aside
  Options options;
  // The keychain fetches and web pushes under way: joined first when the
  // companion goes.
  sys::ThreadSet threads;

  ~Companion();

  // Starts the pairing's relay client with the replay window the meta kept;
  // none (dropping the meta) without a relay. The caller appends the Live.
  std::optional<Live> connect(PairingMeta meta, const companion_client::seal::Pairing& pairing);
  // Writes companion.json: lives (each with its relay client's replay
  // window as it stands), then pending. A failure is logged, and its text
  // given back.
  std::optional<std::string> save() const;
  std::vector<PairingView> views() const;
  size_t count() const { return lives.size() + pending.size(); }
  Live* live(std::string_view id);
  std::chrono::steady_clock::time_point steady_now() const;
};

// The lock and the value it guards.
struct Shared {
  std::mutex mutex;
  Companion value;
};

// Makes a companion from companion.json in `dir`: every pairing pending
// until the keychain fetch reads its secret. A file that does not read is
// moved aside and logged. Start-up makes the one of the run and hands it
// to the window, its sheet and its canvases.
std::shared_ptr<Shared> make(const std::filesystem::path& dir, const Environment& environment, Options options = {});

// Why the companion cannot be used; none when it can.
std::optional<std::string> unavailable(Shared& shared);
// Writes companion.json once more as the desktop ends, so the replay
// windows hold the frames of the last moments too.
void save_at_exit(Shared& shared);
// Live pairings in order, then pending ones (0 peers).
std::vector<PairingView> pairings(Shared& shared);

// The keychain fetch, both phases: the first without the lock (keychain
// reads), the second under it. Started by the tick on a thread of the
// companion.
struct Fetched {
  std::optional<companion_client::push::VapidKey> vapid;
  std::vector<std::pair<std::string, Secret>> secrets;
};
Fetched fetch_secrets(secrets::SecretStore& store, const std::vector<std::string>& ids, bool want_vapid);
void take_fetched(Companion& companion, Fetched fetched);

// This desktop's name for devices: COMPUTERNAME, else HOSTNAME, untrimmed;
// "This computer" when neither is set or the chosen one is blank.
std::string desktop_name(const std::optional<std::string>& computer_name, const std::optional<std::string>& host_name);

}  // namespace korvale_desktop::cloud::companion
