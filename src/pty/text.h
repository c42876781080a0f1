#pragma once

#include <string_view>

// Small text checks the session layer needs on environment values.
namespace pty::text {

bool valid_utf8(std::string_view text);

// Cuts Unicode White_Space characters from both ends of valid UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pty::text
