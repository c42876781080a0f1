/*
 * Turns the store's answer for a launch into the account part or a LaunchError, keeping a key
 * still being read apart from a refusal. A missing store becomes a refusal text too, so it leaves
 * through the same last branch.
 */
#include "korvale-desktop/crew/accounts/launch_accounts.h"

#include <fmt/format.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"

namespace korvale_desktop::crew::accounts {

std::expected<agents::launch::Account, launch::LaunchError> LaunchAccounts::account_part(
    const agents::manifest::Manifest& manifest, std::string_view account_id, std::string_view peer_id, bool remote) {
  ForLaunch part = store_ ? store_->for_launch(manifest, account_id, peer_id, remote)
                         : ForLaunch(std::string(kNotLoaded));
  if (auto* account = std::get_if<agents::launch::Account>(&part)) return std::move(*account);
  if (std::holds_alternative<std::monostate>(part)) return agents::launch::Account{};
  if (std::holds_alternative<Waiting>(part)) {
    // Looked up again for its label; the id stands in if the account is gone by now.
    auto account = store_->get(account_id);
    return std::unexpected(launch::LaunchError{
        launch::LaunchError::Kind::Waiting,
        fmt::format("reading the key of {} from the keychain", account ? account->label : std::string(account_id))});
  }
  return std::unexpected(launch::LaunchError::refused(std::get<std::string>(std::move(part))));
}

}  // namespace korvale_desktop::crew::accounts
