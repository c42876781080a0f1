#pragma once

#include <memory>
#include <string_view>

#include "korvale-desktop/crew/launch/launch_for.h"

// The accounts store as a launch sees it: the account part of the launch,
// Waiting while its key is read from the keychain (the canvas tries again
// when the store wakes it), or the refusal's reason.
//
//   context.accounts = &accounts::launch_accounts();   // the process's store
namespace korvale_desktop::crew::accounts {

class Accounts;

class LaunchAccounts final : public launch::AccountsStore {
 public:
  // Over `store`; none: accounts are not loaded.
  explicit LaunchAccounts(std::shared_ptr<Accounts> store = nullptr) : store_(std::move(store)) {}
  // Over the process's store, as it stands at each launch.
  static LaunchAccounts of_process() {
    LaunchAccounts accounts;
    accounts.process_ = true;
    return accounts;
  }

  std::expected<agents::launch::Account, launch::LaunchError> account_part(
      const agents::manifest::Manifest& manifest, std::string_view account_id, std::string_view peer_id,
      bool remote) override;

 private:
  std::shared_ptr<Accounts> store_;
  bool process_ = false;
};

// The one over the process's store.
LaunchAccounts& launch_accounts();

}  // namespace korvale_desktop::crew::accounts
