/*
 * Turns whichever alternative a credential holds into short display text.
 */
#include "agents/accounts/credential_text.h"

#include <fmt/format.h>

namespace agents::accounts {

std::string describe(const Credential& credential) {
  if (std::holds_alternative<OwnFolder>(credential)) return "its own folder";
  if (const auto* pool = std::get_if<KeyPool>(&credential)) {
    return pool->keys == 1 ? std::string("1 API key") : fmt::format("a pool of {} API keys", pool->keys);
  }
  // std::get throws when another alternative is held, so a new kind needs its own branch above.
  return std::get<Endpoint>(credential).base_url;
}

}  // namespace agents::accounts
