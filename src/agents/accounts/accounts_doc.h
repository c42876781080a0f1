#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/account.h"
#include "platform/json/error.h"

// The user's document of agent accounts, "agent-accounts.json":
//
//   {"schema_version": 1, "accounts": [{"id": "work", "preset": "codex",
//     "label": "Work", "credential": {"type": "key_pool", "keys": 2}}]}
//
// also read as the array [schema_version, accounts], with "version" taken
// for "schema_version". Secrets never stand in it.
namespace agents::accounts {

struct AccountsDoc {
  uint32_t schema_version = 1;
  std::vector<AgentAccount> accounts;  // in the user's order
  friend bool operator==(const AccountsDoc&, const AccountsDoc&) = default;

  // Only bytes that are not such a document fail (not JSON, the wrong
  // shape, a required member missing, an unknown credential type, a member
  // given twice in any object), with the reader's text and position; an
  // account that fails check() is dropped and the rest keep their order.
  static std::expected<AccountsDoc, json::Error> parse(std::string_view bytes);
  // How many accounts the bytes hold before check() drops any; fails as
  // parse() does on what is not such a document.
  static std::expected<std::size_t, json::Error> stored_count(std::string_view bytes);

  // The first account whose id is exactly `id` (case matters).
  const AgentAccount* get(std::string_view id) const;
};

}  // namespace agents::accounts
