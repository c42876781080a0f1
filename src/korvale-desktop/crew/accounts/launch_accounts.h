#pragma once

#include <memory>
#include <string_view>

#include "korvale-desktop/crew/launch/launch_for.h"

// The accounts store as a launch sees it: the account part of the launch,
// Waiting while its key is read from the keychain (the canvas tries again
// when the store wakes it), or the refusal's reason.
//
//   LaunchAccounts accounts(store);   // the window's, over start-up's store
//   context.accounts = &accounts;
namespace korvale_desktop::crew::accounts {

class Accounts;

class LaunchAccounts final : public launch::AccountsStore {
 public:
  // Over `store`; none: accounts are not loaded.
  explicit LaunchAccounts(std::shared_ptr<Accounts> store = nullptr) : store_(std::move(store)) {}

  std::expected<agents::launch::Account, launch::LaunchError> account_part(
      const agents::manifest::Manifest& manifest, std::string_view account_id, std::string_view peer_id,
      bool remote) override;

 private:
  std::shared_ptr<Accounts> store_;
};

}  // namespace korvale_desktop::crew::accounts
