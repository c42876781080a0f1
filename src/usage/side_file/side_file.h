#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The small files an agent keeps beside its transcripts (a chat folder's
// ".project_root", a session folder's "workspace.yaml"). They are untrusted
// like the transcripts: one that is larger than any the agent writes, or is
// not a regular file, reads as missing rather than being read whole.
namespace usage {

inline constexpr size_t kMaxSideFileBytes = size_t{1} << 20;

// The file's bytes, or nothing when it is missing, unreadable, not a
// regular file or longer than kMaxSideFileBytes.
std::optional<std::string> read_side_file(const std::filesystem::path& path);

}  // namespace usage
