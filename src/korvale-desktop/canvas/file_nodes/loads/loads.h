// The background loads of file-tree and project-file nodes, and the rules
// the loading pass and clicks share. Each load works only on what it is
// given (a copy of the source and of the node's settings) and blocks on
// the disk, git or the host: run it off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/error.h"
#include "korvale-desktop/canvas/file_nodes/source.h"
#include "korvale-desktop/canvas/file_nodes/states.h"

namespace korvale_desktop::canvas::file_nodes {

// Loaded content is read afresh once it is older than this.
inline constexpr std::chrono::seconds kFreshFor{5};
// The most of a picture that is read (30 MiB); a larger one is not shown.
inline constexpr std::uint64_t kPictureLimit = 31'457'280;
inline constexpr std::string_view kPictureTooLarge = "This image is too large to show here.";

// Due when never loaded, or loaded more than kFreshFor before `now` (a
// clock reading earlier than `loaded` counts as no time passed).
bool due(const std::optional<Clock::time_point>& loaded, Clock::time_point now);

// The source a file tree reads: below its root folder when it has one.
// A root that leaves the project or passes a symbolic link is refused with
// the project's sentence (Refused), so a canvas file cannot point a tree
// elsewhere.
std::expected<Source, Error> tree_source(const Source& source, const std::optional<std::string>& root);

// The expanded list after a click on a folder row: an open folder goes
// with everything below it, a closed one is appended.
std::vector<std::string> toggle_folder(std::vector<std::string> expanded, std::string_view folder);
// Every entry but the folder and its descendants, in their order.
std::vector<std::string> collapse(std::vector<std::string> expanded, std::string_view folder);

TreeLoad load_tree(const Source& source, const std::vector<std::string>& expanded);
MediaLoad load_media(const Source& source, std::string_view path, MediaKind kind,
                     const std::optional<std::string>& known);
// Mode 0 reads the text, 1 the changes not staged, 2 the staged changes.
FileLoad load_text(const Source& source, std::string_view path, std::uint8_t mode);

}  // namespace korvale_desktop::canvas::file_nodes
