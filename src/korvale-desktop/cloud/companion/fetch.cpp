// Reading the pairing secrets and the push signing key back from the
// keychain after a start: the reads without the companion lock (they may
// block on the keychain's own time-out), then the outcome under it.
#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "secrets/keychain.h"

namespace korvale_desktop::cloud::companion {
namespace {

constexpr std::string_view kLog = "korvale_desktop::cloud::companion";
constexpr std::string_view kScope = "companion";
constexpr std::string_view kVapidName = "vapid";

// The stored key, or a new one once it is stored; none when the keychain
// is locked or answers with an error.
std::optional<companion_client::push::VapidKey> read_vapid(secrets::SecretStore& store) {
  if (store.locked()) return std::nullopt;
  auto stored = store.get(kScope, kVapidName);
  if (!stored) return std::nullopt;
  if (*stored) {
    if (auto key = companion_client::push::VapidKey::from_b64(**stored)) return key;
  }
  auto fresh = companion_client::push::new_secret();
  if (!fresh) return std::nullopt;
  if (!store.set(kScope, kVapidName, fresh->to_b64())) return std::nullopt;
  return *fresh;
}

Secret read_secret(secrets::SecretStore& store, const std::string& id) {
  if (store.locked()) return Failed{secrets::kLockedText};
  auto stored = store.get(kScope, id);
  if (!stored) return Failed{stored.error().message()};
  if (!*stored) return Missing{};
  auto pairing = companion_client::seal::Pairing::from_code(**stored);
  if (!pairing) return Missing{};
  return Found{*pairing};
}

}  // namespace

Fetched fetch_secrets(secrets::SecretStore& store, const std::vector<std::string>& ids, bool want_vapid) {
  Fetched out;
  if (want_vapid) out.vapid = read_vapid(store);
  for (const auto& id : ids) out.secrets.emplace_back(id, read_secret(store, id));
  return out;
}

void take_fetched(Companion& c, Fetched fetched) {
  c.fetching = false;
  if (!c.vapid && fetched.vapid) c.vapid = std::move(fetched.vapid);
  bool dropped = false;
  for (auto& [id, secret] : fetched.secrets) {
    auto at = std::ranges::find_if(c.pending, [&](const PairingMeta& m) { return m.id == id; });
    if (at == c.pending.end()) continue;  // unpaired meanwhile
    if (auto* found = std::get_if<Found>(&secret)) {
      PairingMeta meta = std::move(*at);
      c.pending.erase(at);
      if (found->pairing.channel() != meta.id) {
        dropped = true;  // a secret of some other pairing
        continue;
      }
      if (auto live = c.connect(meta, found->pairing)) {
        c.lives.push_back(std::move(*live));
      } else {
        c.pending.push_back(std::move(meta));
      }
    } else if (std::holds_alternative<Missing>(secret)) {
      c.pending.erase(at);
      diag::warn(kLog, "companion pairing has no secret; dropped", {{"pairing", id}});
      dropped = true;
    } else {
      const auto& failed = std::get<Failed>(secret);
      if (!c.keychain_warned) {
        diag::warn(kLog, "companion pairing waits for the keychain", {{"pairing", id}, {"error", failed.text}});
        c.keychain_warned = true;
      } else {
        diag::debug(kLog, "companion pairing waits for the keychain", {{"pairing", id}, {"error", failed.text}});
      }
    }
  }
  if (dropped) c.save();
}

}  // namespace korvale_desktop::cloud::companion
