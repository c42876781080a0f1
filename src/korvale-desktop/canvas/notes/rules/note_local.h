// Reading a local note file: blocking, small, safe on any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "files/project.h"

namespace korvale_desktop::canvas::note_local {

// The file's bytes; "" for a file that does not exist; the error's text
// for one that cannot be read.
std::expected<std::string, std::string> read_bytes(const std::filesystem::path& file);
// What a note shows: the bytes as UTF-8 (broken sequences as U+FFFD) with
// the revision of the bytes; the empty text for a missing or unreadable
// file.
files::TextFile read_shown(const std::filesystem::path& file);
// The file's text when it exists and is UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& file);

}  // namespace korvale_desktop::canvas::note_local
