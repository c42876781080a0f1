#pragma once

#include <filesystem>
#include <string>
#include <string_view>


// Paths as text, and paths as comparable keys.
namespace store {

// The path as UTF-8 text for messages: bytes that are not valid UTF-8 become
// U+FFFD, one per broken sequence.
std::string display(const std::filesystem::path& path);

// A key under which two spellings of one path compare equal when they differ
// only in repeated or trailing separators or in "." components. ".." is kept
// as written: this never looks at the disk.
std::string path_key(const std::filesystem::path& path);

}  // namespace store

namespace store {

// The final component the way a document's name is meant: trailing
// separators and "." components make no difference; "" when the path ends
// in ".." or has no components.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace store
