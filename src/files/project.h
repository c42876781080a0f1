#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files_error.h"
#include "files/revision.h"

// Safe access to one project folder: every relative path is confined to the
// folder and never passes a symbolic link below it; texts are read with a
// content revision and written only when unchanged since; folders are
// listed one level at a time with the project's ignore files applied; git
// shows badges, diffs and stages. Every call blocks for as long as the disk
// or git takes; nothing is kept between calls.
//
//   files::Project project{"/home/ann/app"};
//   auto text = project.read("src/main.c");                   // TextFile or FilesError
//   project.write("src/main.c", edited, text->revision);      // Changed when someone else wrote
//   auto listing = project.list("src");                       // folders first, ignored files left out
//   auto badges = project.badges();                           // "src" -> Modified, "src/main.c" -> Modified
namespace files {

inline constexpr std::uint64_t kTextLimit = 1'048'576;  // read and write
inline constexpr std::uint64_t kDiffLimit = 4'194'304;  // size of a file to diff
inline constexpr std::size_t kListingLimit = 5000;

struct TextFile {
  std::string text;
  std::string revision;
  friend bool operator==(const TextFile&, const TextFile&) = default;
};

struct FileBytes {
  std::string data;
  std::uint64_t size = 0;
  std::string revision;  // byte revision
  friend bool operator==(const FileBytes&, const FileBytes&) = default;
};

struct Entry {
  std::string name;
  std::string path;
  bool dir = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Listing {
  std::vector<Entry> entries;
  bool truncated = false;
};

// The git status of a path, in this order.
enum class Badge : std::uint8_t {
  Modified,
  Added,
  Deleted,
  Renamed,
  Untracked,
  Conflicted
};

// "M", "A", "D", "R", "??", "U".
std::string_view letter(Badge badge);
std::optional<Badge> badge_of_letter(std::string_view letter);

using BadgeMap = std::map<std::string, Badge>;

struct Project {
  std::filesystem::path root;

  std::expected<std::filesystem::path, FilesError> path(std::string_view relative) const;

  std::expected<TextFile, FilesError> read(std::string_view relative) const;
  // Up to `max_len` bytes from `offset`; nothing is read when `known` is
  // the current byte revision.
  std::expected<FileBytes, FilesError> read_bytes(std::string_view relative, std::uint64_t offset,
                                                  std::uint64_t max_len, const std::optional<std::string>& known) const;
  // Writes when the file still has `expected` (empty: the file must not
  // exist yet); returns the new content revision.
  std::expected<std::string, FilesError> write(std::string_view relative, std::string_view content,
                                               std::string_view expected) const;
  std::expected<Listing, FilesError> list(std::string_view relative) const;
  // Tracked and untracked files that are not ignored, in byte order; empty
  // when git fails.
  std::vector<std::string> files(std::size_t limit) const;

  // Git (project_git.cpp).
  BadgeMap badges() const;
  std::expected<std::string, FilesError> diff(std::string_view relative, bool staged) const;
  std::expected<void, FilesError> stage(std::string_view relative) const;
  std::expected<void, FilesError> unstage(std::string_view relative) const;
  std::vector<std::string> root_commits() const;
  static std::expected<std::string, FilesError> git_ok(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& args);
};

// The badges of `git status --porcelain=v1 -z` output whose paths lie below
// `prefix` (the project folder inside the repository, "" or ending in "/").
BadgeMap parse_status(std::string_view output, std::string_view prefix);

// The full Unicode lower-case form of UTF-8 text.
std::string lower_case(std::string_view text);

}  // namespace files
