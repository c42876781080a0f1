#pragma once

#include <string_view>
#include <vector>

namespace text {

// The runs of the text between spaces and tabs (a command line's or a proc
// file's fields), empty runs left out.
std::vector<std::string_view> blank_separated(std::string_view s);

}  // namespace text
