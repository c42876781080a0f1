#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How names of nodes, views, workspaces and canvases are read: trimmed of
// Unicode white space, counted in characters (Unicode scalar values), and,
// where two must differ, compared ignoring the case of ASCII letters only.
namespace app_core::names {

inline constexpr size_t kNameLimit = 64;  // characters, after trimming

std::string_view trim(std::string_view text);
size_t char_count(std::string_view text);
// Whether the text holds anything but white space.
bool has_content(std::string_view text);
// The first `n` characters.
std::string_view first_chars(std::string_view text, size_t n);

// Same byte length, ASCII letters compared without case, every other byte
// exactly.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b);
// The text with ASCII capitals made small; every other byte as it is.
std::string ascii_lower(std::string_view text);

}  // namespace app_core::names
