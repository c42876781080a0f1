/*
 * Keeps the fixed name and instruction text of the built-in roles and finds one by exact,
 * case-sensitive name.
 */
#include "agents/roles/built_in.h"

#include <array>

namespace agents::instructions {

namespace {

// is_built_in() and canonical() in roles.cpp spell these names out themselves, so a role added or
// renamed here needs the same change there.
constexpr std::array kBuiltIn = {
    BuiltInRole{"Builder",
                "You implement the changes you are asked for in small, testable steps. Run the tests that cover what "
                "you touched, and leave unrelated files alone."},
    BuiltInRole{"Reviewer",
                "You review work for bugs, missing tests and design risks, and say clearly what must change before it "
                "merges. You do not implement fixes unless you are asked to."},
};

}  // namespace

std::optional<BuiltInRole> built_in_role(std::string_view name) {
  for (const BuiltInRole& role : kBuiltIn) {
    if (role.name == name) return role;
  }
  return std::nullopt;
}

}  // namespace agents::instructions
