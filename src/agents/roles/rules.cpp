/*
 * Names the switches that are on, with a comma between them only when both are.
 */
#include "agents/roles/rules.h"

namespace agents::roles {

std::string RoleRules::describe() const {
  std::string out;
  if (read_only) out = "read-only";
  if (ask_permissions) out += out.empty() ? "always asks" : ", always asks";
  return out;
}

}  // namespace agents::roles
