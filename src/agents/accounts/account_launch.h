#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/accounts/account.h"
#include "agents/manifest/manifest.h"

namespace agents::launch {

// The account part of a launch. The values may be API keys and tokens: hand
// them to the child's environment only, never to a log line or a message
// (the type has no printer on purpose).
struct Account {
  std::vector<std::string> args;                          // left empty by account_launch
  std::vector<std::pair<std::string, std::string>> set;   // in order
  std::vector<std::string> remove;                        // from the inherited environment
  friend bool operator==(const Account&, const Account&) = default;
};

}  // namespace agents::launch

namespace agents::accounts {

// The variables an account gives the agent's launch, through the manifest's
// [account] table. `secret` is the key or endpoint secret read from the
// keychain, for key pools and endpoints.
std::expected<launch::Account, AccountError> account_launch(const manifest::Manifest& manifest,
                                                            const AgentAccount& account,
                                                            const std::filesystem::path& folder,
                                                            const std::optional<std::string>& secret);

}  // namespace agents::accounts
