#pragma once

#include <string>
#include <string_view>

// Text as messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped ("a\"b", "\u{1b}[", "\0"), other bytes as they
// are.
namespace text {

std::string debug_quoted(std::string_view s);

// One word for a POSIX shell that stands for exactly these bytes: in single
// quotes, each single quote written as '\'' ("it's" gives 'it'\''s').
// The bytes must hold no NUL, which no shell word can.
std::string shell_quoted(std::string_view s);

}  // namespace text
