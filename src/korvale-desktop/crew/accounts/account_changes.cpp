// Adding and removing accounts: the checks on the caller's thread, then the
// keychain jobs on the accounts' worker.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "agents/accounts/clean_secret.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/usage_roots.h"
#include "korvale-desktop/desk/keychain_jobs/unfinished.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "secrets/keychain.h"
#include "platform/sys/folders.h"

namespace korvale_desktop::crew::accounts {
namespace {

using agents::accounts::Endpoint;
using agents::accounts::KeyPool;
using agents::accounts::OwnFolder;

using Kind = ChangeError::Kind;

// What the manifest must name for the credential's kind, and how the
// refusal calls that kind.
std::optional<ChangeError> unsupported(const agents::manifest::Manifest* manifest,
                                       const model::node::AgentPreset& preset, const Credential& credential) {
  const agents::manifest::AccountVars* vars = manifest ? &manifest->account : nullptr;
  std::string_view what;
  bool can = false;
  if (std::holds_alternative<OwnFolder>(credential)) {
    what = "an account folder";
    can = vars && !vars->config_dir.empty();
  } else if (std::holds_alternative<KeyPool>(credential)) {
    what = "API keys";
    can = vars && vars->api_key.has_value();
  } else {
    what = "another endpoint";
    can = vars && vars->base_url.has_value();
  }
  if (can) return std::nullopt;
  return ChangeError(agents::accounts::AccountError::unsupported(std::string(preset.label()), std::string(what)));
}

std::string id_base(std::string_view preset_key) {
  std::string base(preset_key);
  std::ranges::replace(base, '_', '-');
  return base;
}

}  // namespace

std::string Accounts::free_id(std::string_view preset_key) const {
  const std::string base = id_base(preset_key);
  for (uint32_t n = 1;; ++n) {
    std::string id = fmt::format("{}-{}", base, n);
    if (!doc_.get(id)) return id;
  }
}

std::expected<desk::keychain_jobs::Reply<AddResult>, ChangeError> Accounts::add(const model::node::AgentPreset& preset,
                                                                                const std::string& label,
                                                                                const Credential& credential,
                                                                                std::vector<std::string> secrets) {
  AgentAccount account;
  std::vector<std::string> names;
  std::vector<std::string> cleaned;
  {
    Lock lock(*this);
    if (adding_) return std::unexpected(ChangeError(Kind::AddingAlready));
    const auto manifests = manifests::manifests_of(deps_.manifests.get());
    if (auto refusal = unsupported(manifests::find(manifests, preset.key()), preset, credential)) {
      return std::unexpected(std::move(*refusal));
    }
    // A file this build must not write over is told before any key goes
    // into the keychain.
    if (refusal_) return std::unexpected(ChangeError(Kind::FileKept, *refusal_));

    const std::string id = free_id(preset.key());
    account = AgentAccount{id, std::string(preset.key()), label, credential};
    if (auto checked = agents::accounts::check(account); !checked) {
      return std::unexpected(ChangeError(std::move(checked.error())));
    }

    for (const std::string& secret : secrets) {
      auto clean = agents::accounts::clean_secret(secret);
      if (!clean) return std::unexpected(ChangeError(std::move(clean.error())));
      cleaned.push_back(std::move(*clean));
    }
    names = key_names(credential);
    if (cleaned.size() != names.size()) {
      return std::unexpected(
          ChangeError(std::holds_alternative<Endpoint>(credential) ? Kind::EndpointShort : Kind::PoolShort));
    }
    adding_ = id;
  }

  auto self = shared_from_this();
  desk::keychain_jobs::Unfinished guard([self] {
    Lock lock(*self);
    self->adding_.reset();
  });
  return deps_.worker->run<AddResult>(
      [self, account = std::move(account), names = std::move(names), secrets = std::move(cleaned),
       guard = std::move(guard)]() mutable {
        AddResult result = self->add_job(account, names, secrets);
        guard.disarm();
        return result;
      });
}

AddResult Accounts::add_job(AgentAccount account, const std::vector<std::string>& names,
                            const std::vector<std::string>& secrets) {
  secrets::SecretStore& keychain = *deps_.keychain;
  auto finish = [&](AddResult result) {
    Lock lock(*this);
    adding_.reset();
    return result;
  };
  // Takes every key of the account out of the keychain again; what fails
  // here has nothing more to undo.
  auto roll_back = [&](const std::string& id) {
    for (const std::string& name : names) (void)keychain.delete_(id, name);
  };
  auto keep_keys = [&](const std::string& id) -> std::expected<void, ChangeError> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (auto kept = keychain.set(id, names[i], secrets[i]); !kept) {
        roll_back(id);
        return std::unexpected(ChangeError(Kind::KeysNotKept, kept.error().message()));
      }
    }
    return {};
  };

  // Also for an own folder, which keeps no key: a locked keychain is told
  // before anything is changed.
  if (keychain.locked()) return finish(std::unexpected(ChangeError(Kind::KeychainLocked)));
  if (auto kept = keep_keys(account.id); !kept) return finish(std::unexpected(std::move(kept.error())));

  std::optional<ChangeError> failure;
  for (;;) {
    std::optional<std::string> taken_by_round;
    {
      Lock lock(*this);
      const auto turn = settings_sync::LocalWrites::take();
      catch_up(turn);
      if (doc_.get(account.id)) {
        // A round brought another computer's account of this id since the
        // id was chosen: this one moves on to a free id, keys and all, and
        // the marker follows it so that no other add takes that one.
        taken_by_round = free_id(account.preset);
        adding_ = *taken_by_round;
      } else {
        if (std::holds_alternative<OwnFolder>(account.credential)) {
          if (auto made = sys::make_folders(folder_of(account.id), sys::kPrivateFolderMode); !made) {
            failure = ChangeError(Kind::NoFolder, made.error().text());
          }
        }
        if (!failure) {
          doc_.accounts.push_back(account);
          if (auto saved = save(); !saved) {
            // Memory keeps what the file keeps.
            std::erase_if(doc_.accounts, [&](const AgentAccount& a) { return a.id == account.id; });
            failure = saved.error();
          }
        }
      }
    }
    if (!taken_by_round) break;
    // The keychain is reached with the store let go, as every job does.
    if (auto kept = keep_keys(*taken_by_round); !kept) {
      roll_back(account.id);
      return finish(std::unexpected(std::move(kept.error())));
    }
    roll_back(account.id);
    account.id = std::move(*taken_by_round);
  }
  if (failure) {
    // The keychain keeps no key of an account that was not added. The
    // adding marker is still set, so no new add can take this id meanwhile.
    roll_back(account.id);
    return finish(std::unexpected(std::move(*failure)));
  }
  watch_usage(root_, account, deps_.usage_roots);
  return finish(account);
}

std::expected<desk::keychain_jobs::Reply<RemoveResult>, ChangeError> Accounts::remove(std::string_view account_id) {
  std::vector<std::string> names;
  std::string id(account_id);
  {
    Lock lock(*this);
    const AgentAccount* account = doc_.get(account_id);
    if (!account) return std::unexpected(ChangeError(Kind::Gone));
    if (refusal_) return std::unexpected(ChangeError(Kind::FileKept, *refusal_));
    if (!removing_.insert(id).second) return std::unexpected(ChangeError(Kind::RemovingAlready));
    names = key_names(account->credential);
  }

  auto self = shared_from_this();
  desk::keychain_jobs::Unfinished guard([self, id] {
    Lock lock(*self);
    self->removing_.erase(id);
  });
  return deps_.worker->run<RemoveResult>(
      [self, id = std::move(id), names = std::move(names), guard = std::move(guard)]() mutable {
        RemoveResult result = self->remove_job(id, names);
        guard.disarm();
        return result;
      });
}

RemoveResult Accounts::remove_job(const std::string& account_id, const std::vector<std::string>& names) {
  secrets::SecretStore& keychain = *deps_.keychain;
  auto finish = [&](RemoveResult result) {
    Lock lock(*this);
    removing_.erase(account_id);
    return result;
  };

  if (keychain.locked()) return finish(std::unexpected(ChangeError(Kind::KeychainLocked)));
  for (const std::string& name : names) {
    if (auto deleted = keychain.delete_(account_id, name); !deleted) {
      return finish(std::unexpected(ChangeError(Kind::KeysNotRemoved, deleted.error().message())));
    }
  }

  Lock lock(*this);
  removing_.erase(account_id);
  const auto turn = settings_sync::LocalWrites::take();
  catch_up(turn);
  auto found = std::ranges::find_if(doc_.accounts, [&](const AgentAccount& a) { return a.id == account_id; });
  std::optional<std::pair<size_t, AgentAccount>> removed;
  if (found != doc_.accounts.end()) {
    removed.emplace(static_cast<size_t>(found - doc_.accounts.begin()), std::move(*found));
    doc_.accounts.erase(found);
  }
  std::erase_if(keys_in_use_, [&](const auto& entry) { return entry.second.account == account_id; });
  std::erase_if(fetches_, [&](const auto& entry) { return entry.second.account == account_id; });
  save_keys();
  if (auto saved = save(); !saved) {
    // The account stays listed as the file still has it; its keys are gone
    // already, and removing it again finds nothing left to delete.
    if (removed) doc_.accounts.insert(doc_.accounts.begin() + static_cast<std::ptrdiff_t>(removed->first), removed->second);
    return std::unexpected(saved.error());
  }
  return {};
}

}  // namespace korvale_desktop::crew::accounts
