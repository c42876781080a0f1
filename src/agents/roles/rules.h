#pragma once

#include <string>

#include "platform/json/describe.h"

// The two switches that hold a role's agent to what the role is for. Read
// from an object ({"read_only": true}) or, as older files wrote them, from
// an array of up to two booleans ([read_only, ask_permissions]).
namespace agents::roles {

struct RoleRules {
  bool read_only = false;        // started read-only, never with prompts skipped
  bool ask_permissions = false;  // never skips its permission prompts
  friend bool operator==(const RoleRules&, const RoleRules&) = default;

  // "read-only, always asks", "read-only", "always asks" or "", for lists.
  std::string describe() const;
};

}  // namespace agents::roles

template <>
struct json::Describe<agents::roles::RoleRules> {
  using T = agents::roles::RoleRules;
  static constexpr auto record =
      json::record<T>("RoleRules", json::field("read_only", &T::read_only, json::Default),
                      json::field("ask_permissions", &T::ask_permissions, json::Default))
          .with_array_form();
};
