// The process-wide accounts store: filled once at start-up, then reached by
// every caller through the free functions of accounts.h.
#include "korvale-desktop/crew/accounts/accounts.h"

#include <atomic>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "secrets/keychain.h"

namespace korvale_desktop::crew::accounts {
namespace {

constexpr std::string_view kNotLoaded = "accounts are not loaded";

// Set once and kept for the life of the process, as is what it points at
// (held by g_kept, which the keychain jobs share).
std::atomic<Accounts*> g_accounts{nullptr};
// The handle that keeps it. Atomic so that the store is not optimised
// away: a plain pointer nothing reads may never be written, and the leak
// checker then takes the store for lost.
std::atomic<std::shared_ptr<Accounts>*> g_kept{nullptr};

std::mutex g_wake_mutex;
std::function<void()> g_wake;

void wake_now() {
  std::function<void()> wake;
  {
    std::lock_guard lock(g_wake_mutex);
    wake = g_wake;
  }
  if (wake) wake();
}

}  // namespace

desk::keychain_jobs::Worker& keychain_worker() {
  // Never destroyed: its thread may be inside a keychain call at exit.
  static desk::keychain_jobs::Worker* worker = new desk::keychain_jobs::Worker("agent-accounts-keychain");
  return *worker;
}

void load(const std::filesystem::path& state_root, statistics::worker::AccountRoots* usage_roots) {
  load(state_root, std::make_shared<secrets::Keychain>(), usage_roots);
}

void load(const std::filesystem::path& state_root, std::shared_ptr<secrets::SecretStore> keychain,
          statistics::worker::AccountRoots* usage_roots) {
  if (g_accounts.load() != nullptr) return;
  auto made = Accounts::load(state_root, {.keychain = std::move(keychain),
                                          .worker = &keychain_worker(),
                                          .wake = wake_now,
                                          .usage_roots = usage_roots});
  Accounts* expected = nullptr;
  if (g_accounts.compare_exchange_strong(expected, made.get())) g_kept.store(new std::shared_ptr<Accounts>(std::move(made)));
}

void reload() {
  if (Accounts* store = g_accounts.load()) store->reload();
}

std::optional<std::string> notice() {
  Accounts* store = g_accounts.load();
  return store ? store->notice() : std::nullopt;
}

void set_wake(std::function<void()> wake) {
  std::lock_guard lock(g_wake_mutex);
  g_wake = std::move(wake);
}

std::shared_ptr<Accounts> shared() {
  std::shared_ptr<Accounts>* kept = g_kept.load();
  return kept ? *kept : nullptr;
}

Snapshot snapshot() {
  Accounts* store = g_accounts.load();
  return store ? store->snapshot() : Snapshot{};
}

std::optional<AgentAccount> get(std::string_view account_id) {
  Accounts* store = g_accounts.load();
  return store ? store->get(account_id) : std::nullopt;
}

std::vector<AgentAccount> for_preset(const model::node::AgentPreset& preset) {
  Accounts* store = g_accounts.load();
  return store ? store->for_preset(preset) : std::vector<AgentAccount>{};
}

bool can_have_accounts(const model::node::AgentPreset& preset) {
  const auto manifests = manifests::manifests();
  return can_have_accounts(manifests::find(manifests, preset.key()));
}

bool can_have_accounts(const agents::manifest::Manifest* manifest) {
  if (!manifest) return false;
  const auto& vars = manifest->account;
  return !vars.config_dir.empty() || vars.api_key.has_value() || vars.base_url.has_value();
}

std::expected<desk::keychain_jobs::Reply<AddResult>, std::string> add(const model::node::AgentPreset& preset,
                                                               const std::string& label, const Credential& credential,
                                                               std::vector<std::string> secrets) {
  Accounts* store = g_accounts.load();
  if (!store) return std::unexpected(std::string(kNotLoaded));
  return store->add(preset, label, credential, std::move(secrets));
}

std::expected<desk::keychain_jobs::Reply<RemoveResult>, std::string> remove(std::string_view account_id) {
  Accounts* store = g_accounts.load();
  if (!store) return std::unexpected(std::string(kNotLoaded));
  return store->remove(account_id);
}

ForLaunch for_launch(const agents::manifest::Manifest& manifest, std::optional<std::string_view> account_id,
                     std::string_view peer_id, bool remote) {
  if (!account_id) return std::monostate{};
  Accounts* store = g_accounts.load();
  if (!store) return std::string(kNotLoaded);
  return store->for_launch(manifest, account_id, peer_id, remote);
}

void launched(std::string_view peer_id) {
  if (Accounts* store = g_accounts.load()) store->launched(peer_id);
}

void forget(std::string_view peer_id) {
  if (Accounts* store = g_accounts.load()) store->forget(peer_id);
}

std::optional<KeyInUse> key_in_use(std::string_view peer_id) {
  Accounts* store = g_accounts.load();
  return store ? store->key_in_use(peer_id) : std::nullopt;
}

std::optional<uint32_t> key_index(std::string_view peer_id) {
  Accounts* store = g_accounts.load();
  return store ? store->key_index(peer_id) : std::nullopt;
}

bool rotates_on_limit(std::string_view peer_id) {
  Accounts* store = g_accounts.load();
  return store && store->rotates_on_limit(peer_id);
}

std::optional<std::pair<uint32_t, uint32_t>> next_key(std::string_view peer_id) {
  Accounts* store = g_accounts.load();
  return store ? store->next_key(peer_id) : std::nullopt;
}

void restore_key(std::string_view peer_id, uint32_t index) {
  if (Accounts* store = g_accounts.load()) store->restore_key(peer_id, index);
}

}  // namespace korvale_desktop::crew::accounts
