#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/files_error.h"

// The project's shared-files area ".korvale/files": files the user hands
// to the canvas's agents, kept out of git by the area's own ".gitignore".
// Files arrive whole (share_path, share_bytes) or in pieces (append, then
// finish); an identical file already there is reused instead of copied.
// Nothing here writes through a symbolic link: links where the area, its
// ignore file, a piece file or a shared file should be are refused or
// passed over, so nothing leaves the project. Failures are FilesError,
// whose texts are the user's sentences.
//
//   files::shared::append(project, "3f2a…", 0, first_piece);
//   files::shared::append(project, "3f2a…", first_piece.size(), second_piece);
//   auto stored = files::shared::finish(project, "3f2a…", "report.pdf");   // ".../.korvale/files/report.pdf"
namespace files::shared {

inline constexpr std::uint64_t kMaxBytes = 52'428'800;
inline constexpr std::string_view kArea = ".korvale/files";
inline constexpr std::string_view kIgnoreText = "# Files shared with Korvale's agents, not part of the project.\n*\n";

using Result = std::expected<std::filesystem::path, FilesError>;

// The area's path, made (with its ".gitignore") when missing; stale piece
// files (more than a day old) are removed on the way.
Result folder(const std::filesystem::path& project);

// A safe file name: one path component, no leading ".", no characters
// other systems refuse, at most 100 characters unless its extension is
// longer. Never empty ("file").
std::string clean_name(std::string_view name);

Result piece_path(const std::filesystem::path& area, std::string_view upload);

std::expected<void, FilesError> append(const std::filesystem::path& project, std::string_view upload,
                                       std::uint64_t offset, std::string_view bytes);
Result finish(const std::filesystem::path& project, std::string_view upload, std::string_view name);

// Fills `buffer` from `file` until it is full or the file ends; the count.
std::expected<std::size_t, int> fill(std::FILE* file, std::span<char, 8192> buffer);

Result share_path(const std::filesystem::path& project, const std::filesystem::path& source);
Result share_bytes(const std::filesystem::path& project, std::string_view name, std::string_view bytes);

// The shared file's name when `relative` names one (".korvale/files/" or
// ".korvale/files\" and one name not beginning with "."), else nothing.
std::optional<std::string> shared_name(std::string_view relative);

std::expected<void, FilesError> remove(const std::filesystem::path& project, std::string_view relative);

}  // namespace files::shared
