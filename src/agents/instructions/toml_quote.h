#pragma once

#include <span>
#include <string>
#include <string_view>

// Any text as one TOML basic string, for the values a launch puts into a
// Codex "-c key=value" override: a TOML reader reads it back unchanged.
namespace agents::instructions {

// The text between quotation marks, with tab, line feed, carriage return,
// quotation mark and backslash escaped, other control characters as \uXXXX,
// everything else (non-ASCII included) as it is.
std::string toml_quote(std::string_view text);

// A TOML array of the fixed texts followed by the further ones, each quoted:
// ["a", "b"].
std::string quoted_list(std::span<const std::string_view> fixed, std::span<const std::string> further);

}  // namespace agents::instructions
