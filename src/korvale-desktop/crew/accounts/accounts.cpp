// What the accounts' readers share beside the store itself.
#include "korvale-desktop/crew/accounts/accounts.h"

namespace korvale_desktop::crew::accounts {

bool can_have_accounts(const agents::manifest::Manifest* manifest) {
  if (!manifest) return false;
  const auto& vars = manifest->account;
  return !vars.config_dir.empty() || vars.api_key.has_value() || vars.base_url.has_value();
}

}  // namespace korvale_desktop::crew::accounts
