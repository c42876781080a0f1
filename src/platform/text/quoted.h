#pragma once

#include <string>
#include <string_view>

// Text as messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped ("a\"b", "\u{1b}[", "\0"), other bytes as they
// are.
namespace text {

std::string debug_quoted(std::string_view s);

}  // namespace text
