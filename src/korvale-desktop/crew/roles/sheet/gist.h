#pragma once

#include <string>
#include <string_view>

// The one line a list shows of a role's instructions.
namespace korvale_desktop::crew::roles {

inline constexpr size_t kGistChars = 90;

// The first line (up to the first line feed, without a carriage return
// right before it), cut to 90 characters with "…" after a longer one.
// Empty instructions give an empty text.
std::string gist(std::string_view instructions);

}  // namespace korvale_desktop::crew::roles
