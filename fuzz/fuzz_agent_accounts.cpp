// Any byte sequence as the user's "agent-accounts.json". The reader either
// refuses the text or gives accounts that all pass the account checks, each
// found again by its id, and their credentials can be described.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agents/accounts/accounts_doc.h"
#include "agents/accounts/clean_secret.h"
#include "agents/accounts/credential_text.h"
#include "agents/accounts/key_rotation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace accounts = agents::accounts;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto key = accounts::clean_secret(bytes); key && key->size() > accounts::kMaxKeyBytes) std::abort();
  auto doc = accounts::AccountsDoc::parse(bytes);
  if (!doc) return 0;
  accounts::KeyRotation rotation;
  for (const auto& account : doc->accounts) {
    if (!accounts::check(account)) std::abort();
    const accounts::AgentAccount* found = doc->get(account.id);
    if (found == nullptr || found->id != account.id) std::abort();
    (void)accounts::describe(account.credential);
    if (const auto* pool = std::get_if<accounts::KeyPool>(&account.credential)) {
      if (rotation.take(account.id, pool->keys) >= pool->keys) std::abort();
      if (rotation.after(account.id, pool->keys, pool->keys - 1) != 0) std::abort();
    }
  }
  return 0;
}
