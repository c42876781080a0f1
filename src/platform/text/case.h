#pragma once

#include <string>
#include <string_view>

// Case folding for matching what a user types against names and texts.
namespace text {

// The text in lower case, character by character (Unicode simple case
// mapping, so the length in characters stays); broken sequences become
// U+FFFD.
std::string to_lower(std::string_view s);

}  // namespace text
