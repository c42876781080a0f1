/*
 * Holds the desktop's relay pairings, both the live ones with a client and the pending ones
 * without, and loads and saves them as one list. make fills the state from the file and the
 * environment, connect starts a client whose events go to an inbox with a mutex of its own, and
 * save gathers both lists again. The free functions at the end take the shared lock; the Companion
 * methods take none, so their callers must hold it.
 */
#include "korvale-desktop/cloud/companion/companion.h"

#include <algorithm>

#include "diag/logging.h"
#include "platform/text/utf8.h"
#include "secrets/keychain.h"

namespace korvale_desktop::cloud::companion {
namespace {

constexpr std::string_view kLog = "korvale_desktop::cloud::companion";

// Text that is not valid UTF-8 is treated as if it were unset, so callers fall through to their
// next choice.
std::optional<std::string> usable_text(const std::optional<std::string>& value) {
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The window this pairing's last run kept. One that does not read starts
// empty: the pairing itself is fine, and the window only guards the frames
// of the last ten minutes.
companion_client::seal::Replay kept_window(const PairingMeta& meta) {
  if (meta.replay.empty()) return {};
  auto window = companion_client::seal::Replay::from_text(meta.replay);
  if (window) return std::move(*window);
  diag::warn(kLog, "companion replay window not read", {{"pairing", meta.id}, {"error", window.error().text()}});
  return {};
}

}  // namespace

// Copies each value at once, because a pointer from a getenv-like lookup may not survive later
// calls. Unset stays distinct from set but empty, which relay_base relies on.
Environment Environment::from(const std::function<const char*(const char* name)>& lookup) {
  const auto read = [&](const char* name) -> std::optional<std::string> {
    const char* value = lookup(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  // The order must match Environment's fields: the values share one type, so a swap would still
  // compile.
  return {read("KORVALE_RELAY_URL"), read("KORVALE_COMPANION_URL"), read("COMPUTERNAME"), read("HOSTNAME")};
}

// An unset value gives the default relay, but one set to blank trims to nothing, fails the scheme
// check and gives none, which leaves the desktop without a relay.
std::optional<std::string> relay_base(const std::optional<std::string>& value) {
  const auto valid = usable_text(value);
  std::string_view base = valid ? text::trim(*valid) : text::trim(kDefaultRelay);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!base.starts_with("https://") && !base.starts_with("http://")) return std::nullopt;
  return std::string(base);
}

std::string desktop_name(const std::optional<std::string>& computer_name, const std::optional<std::string>& host_name) {
  auto chosen = usable_text(computer_name);
  if (!chosen) chosen = usable_text(host_name);
  if (!chosen || text::trim(*chosen).empty()) return "This computer";
  return *chosen;
}

Companion::~Companion() = default;

std::chrono::steady_clock::time_point Companion::steady_now() const {
  return options.steady_now ? options.steady_now() : std::chrono::steady_clock::now();
}

// The pointer leads into `lives`, so do not keep it across a change to that container.
Live* Companion::live(std::string_view id) {
  auto found = std::ranges::find_if(lives, [&](const Live& l) { return l.meta.id == id; });
  return found == lives.end() ? nullptr : &*found;
}

std::optional<Live> Companion::connect(PairingMeta meta, const companion_client::seal::Pairing& pairing) {
  if (!relay) return std::nullopt;
  // The handler runs on the relay thread: it only appends, never takes the
  // companion lock (dropping the Live waits for this thread).
  auto handler = [inbox = inbox, id = meta.id](companion_client::CloudRelayEvent event) {
    // `wake` is copied under the inbox mutex but called after its release, so a wake that reads
    // the inbox at once does not deadlock.
    std::function<void()> wake;
    {
      std::lock_guard lock(inbox->mutex);
      inbox->events.emplace_back(id, std::move(event));
      wake = inbox->wake;
    }
    if (wake) wake();
  };
  companion_client::ClientOptions client_options = options.relay;
  // The kept window goes in before the client starts, so frames seen in the last run are known
  // from the first one received.
  client_options.replay = kept_window(meta);
  auto client = companion_client::CloudRelayClient::start(companion_client::socket_url(*relay), pairing,
                                                          companion_wire::Role::desktop, std::move(handler),
                                                          std::move(client_options));
  // A client that did not start still yields a Live, so its pairing stays listed and saved. Only a
  // missing relay gives none.
  if (!client.running()) diag::warn(kLog, "companion relay thread not started", {{"pairing", meta.id}});
  return Live{.client = std::move(client), .meta = std::move(meta)};
}

// Returns the error text, or none once the pairings are written.
std::optional<std::string> Companion::save() const {
  if (!file_writable) {
    std::string why = "companion.json could not be read and is kept as it is";
    diag::warn(kLog, "companion pairings not saved", {{"error", why}});
    return why;
  }
  std::vector<PairingMeta> all;
  all.reserve(count());
  for (const Live& l : lives) {
    all.push_back(l.meta);
    // The window is taken from the client, since the text in `meta` may date from the last run.
    all.back().replay = l.client.replay().to_text();
  }
  // Pending pairings keep the window text they were loaded with; left out here, they would be
  // missing from the saved list.
  all.insert(all.end(), pending.begin(), pending.end());
  auto failed = save_pairings(dir, all);
  if (failed) diag::warn(kLog, "companion pairings not saved", {{"error", *failed}});
  return failed;
}

std::vector<PairingView> Companion::views() const {
  std::vector<PairingView> out;
  const auto view = [&](const PairingMeta& m, uint32_t peers) {
    out.push_back({m.id, m.devices, m.created_ms, m.allow_prompts, peers, unpairing.contains(m.id)});
  };
  for (const Live& l : lives) view(l.meta, l.peers);
  // Without a client there can be no connected peers, hence 0.
  for (const PairingMeta& m : pending) view(m, 0);
  return out;
}

std::shared_ptr<Shared> make(const std::filesystem::path& dir, const Environment& environment, Options options) {
  auto shared = std::make_shared<Shared>();
  Companion& c = shared->value;
  c.dir = dir;
  auto loaded = load_pairings(dir);
  if (loaded.problem) diag::warn(kLog, "companion pairings not read", {{"error", *loaded.problem}});
  c.pending = std::move(loaded.pairings);
  // Carried over so that save refuses to replace a file whose pairings could not be loaded.
  c.file_writable = loaded.writable;
  c.relay = relay_base(environment.relay_url);
  c.companion_url = environment.companion_url;
  c.desktop = desktop_name(environment.computer_name, environment.host_name);
  // The store must be picked before `options` is moved from on the next line.
  c.store = options.store ? options.store : std::make_shared<secrets::Keychain>();
  c.options = std::move(options);
  return shared;
}

std::optional<std::string> unavailable(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  // The same condition makes connect return none.
  if (!shared.value.relay) return std::string(kNoRelay);
  return std::nullopt;
}

void save_at_exit(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  // The result can be dropped because save logs its own failures.
  shared.value.save();
}

std::vector<PairingView> pairings(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.value.views();
}

}  // namespace korvale_desktop::cloud::companion
