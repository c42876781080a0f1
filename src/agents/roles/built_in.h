#pragma once

#include <optional>
#include <string_view>

// The two roles every library has. Their texts belong with the instruction
// text an agent is given, but roles need them to tell a built-in name.
namespace agents::instructions {

struct BuiltInRole {
  std::string_view name;
  std::string_view instructions;
};

// The built-in role of exactly this name ("Builder", "Reviewer"; case and
// white space matter), or none.
std::optional<BuiltInRole> built_in_role(std::string_view name);

}  // namespace agents::instructions
