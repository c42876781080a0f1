#pragma once

#include <filesystem>
#include <string>

// Reading the agents' own files (their settings, managed settings, caches):
// files this program never writes and must not trust to be regular files.
// Only a regular file is read, and opening never waits, so a FIFO or a
// device planted under a settings name is unreadable rather than a hang.
namespace agents::outside_files {

struct FileText {
  enum class State { Missing, Unreadable, Text };
  State state = State::Missing;
  std::string text;  // the bytes when State::Text, as they are
  int error = 0;     // errno of the failed step when not State::Text
};

// Missing only when the file does not exist (ENOENT); every other failure,
// a path through a file (ENOTDIR) included, is Unreadable.
FileText read_text(const std::filesystem::path& path);

}  // namespace agents::outside_files
