/*
 * Decides by length and characters whether a text can be a workspace id, and words the refusal.
 */
#include "host_wire/workspace.h"

namespace host_wire::workspace {

bool valid_workspace_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// JSON quoting keeps control characters escaped.
std::string not_a_workspace_id(std::string_view id) { return "not a workspace id: " + json::write(std::string(id)); }

}  // namespace host_wire::workspace
