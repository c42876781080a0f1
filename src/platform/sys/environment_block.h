#pragma once

#include <map>
#include <string>

// The variables of an environment block, by name. Programs read their own
// (`environ`) once, in their start-up configuration, and hand the values
// down; this only takes the block apart, so every reader agrees on what a
// variable is:
//
//   const auto vars = sys::environment_block(environ);
//
// The first definition of a name wins, as getenv sees it; an entry without
// "=" or with an empty name is no variable.
namespace sys {

std::map<std::string, std::string> environment_block(const char* const* entries);

}  // namespace sys
