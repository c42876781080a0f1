// Any byte sequence as the user's "agent-roles.json". The reader either
// refuses the text or gives roles that already pass the check, and keeps
// every other role with why it fails; the roles written back and read
// again stay the same, and resolving them never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "agents/roles/roles.h"
#include "platform/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace roles = agents::roles;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = roles::parse(bytes);
  if (!doc) return 0;
  const std::span<const roles::AgentRole> all(doc->roles);
  for (size_t i = 0; i < all.size(); ++i) {
    auto again = roles::check(all[i], all.first(i));
    if (!again || !(*again == all[i])) std::abort();
    if (roles::resolve(all[i].name, all).name != all[i].name) std::abort();
    if (!roles::canonical(all[i].name, all)) std::abort();
  }
  for (const roles::RefusedRole& refused : doc->refused) {
    if (roles::check(refused.role, all)) std::abort();  // it would have been used
  }
  auto reread = roles::parse(json::write(*doc));
  if (!reread || !(reread->roles == doc->roles)) std::abort();
  return 0;
}
