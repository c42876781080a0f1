/*
 * Splits each entry at its first "=", so "A=b=c" gives A the value "b=c".
 */
#include "platform/sys/environment_block.h"

#include <string_view>

namespace sys {

std::map<std::string, std::string> environment_block(const char* const* entries) {
  std::map<std::string, std::string> vars;
  for (; entries != nullptr && *entries != nullptr; ++entries) {
    const std::string_view text(*entries);
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // emplace leaves an existing key alone, which lets the first definition win.
    vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return vars;
}

}  // namespace sys
