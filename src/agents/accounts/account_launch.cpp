// The environment an account gives an agent's launch.
#include "agents/accounts/account_launch.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace agents::accounts {
namespace {

using launch::Account;

Account own_folder(const manifest::AccountVars& vars, const std::filesystem::path& folder) {
  Account out;
  for (const std::string& entry : vars.config_dir) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || eq + 1 == entry.size()) {
      out.set.emplace_back(entry.substr(0, eq), text::lossy_utf8(folder.native()));
    } else {
      out.set.emplace_back(entry.substr(0, eq), text::lossy_utf8((folder / entry.substr(eq + 1)).native()));
    }
  }
  return out;
}

// A key pool's or endpoint's own variables win over the clear list.
void clear_inherited(const manifest::AccountVars& vars, Account& out) {
  for (const std::string& name : vars.clear) {
    const bool set_here = std::any_of(out.set.begin(), out.set.end(), [&](const auto& kv) { return kv.first == name; });
    if (!set_here) out.remove.push_back(name);
  }
}

}  // namespace

std::expected<launch::Account, AccountError> account_launch(const manifest::Manifest& manifest,
                                                            const AgentAccount& account,
                                                            const std::filesystem::path& folder,
                                                            const std::optional<std::string>& secret) {
  const manifest::AccountVars& vars = manifest.account;
  if (std::holds_alternative<OwnFolder>(account.credential)) {
    if (vars.config_dir.empty()) return std::unexpected(AccountError::unsupported(manifest.label, "an account folder"));
    return own_folder(vars, folder);
  }
  Account out;
  if (std::holds_alternative<KeyPool>(account.credential)) {
    if (!vars.api_key) return std::unexpected(AccountError::unsupported(manifest.label, "API keys"));
    if (!secret) return std::unexpected(AccountError::no_key(account.label));
    out.set.emplace_back(*vars.api_key, *secret);
  } else {
    const auto& endpoint = std::get<Endpoint>(account.credential);
    if (!vars.base_url) return std::unexpected(AccountError::unsupported(manifest.label, "another endpoint"));
    // An account that skipped the stored checks must not send its secret in
    // clear either.
    if (endpoint.base_url.starts_with("http://") && !loopback_http_url(endpoint.base_url)) {
      return std::unexpected(AccountError::plain_http_remote());
    }
    if (!secret) return std::unexpected(AccountError::no_key(account.label));
    out.set.emplace_back(*vars.base_url, endpoint.base_url);
    if (vars.token) {
      out.set.emplace_back(*vars.token, *secret);
    } else if (vars.api_key) {
      out.set.emplace_back(*vars.api_key, *secret);
    }
  }
  clear_inherited(vars, out);
  return out;
}

}  // namespace agents::accounts
