#pragma once

#include <filesystem>
#include <string_view>

#include "agents/accounts/account.h"
#include "korvale-desktop/statistics/worker/live_scan.h"

// The agent accounts' part in the live usage scan: the transcript folders
// of own-folder accounts.
namespace korvale_desktop::crew::accounts {

// The folder of an own-folder account: "accounts/<id>" in the state folder.
std::filesystem::path account_folder(const std::filesystem::path& state_root, std::string_view account_id);

// Hands the live usage scan the transcript folder that an own-folder
// account's agent writes in its folder (labelled with the account's label),
// so its usage counts from the scan's next pass, also before the folder
// exists. Other kinds of account, and agents whose transcripts are not
// read, give nothing. The store calls it for every account it reads and
// for each one it adds; `roots` is where the scan takes them from (none:
// nowhere).
void watch_usage(const std::filesystem::path& state_root, const agents::accounts::AgentAccount& account,
                 statistics::worker::AccountRoots* roots);

}  // namespace korvale_desktop::crew::accounts
