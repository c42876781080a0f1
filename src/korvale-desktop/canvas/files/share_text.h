// The words of a finished share: the canvas notice, and the text typed into
// a target terminal. Pure functions, for the view's share step.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace korvale_desktop::canvas::share_text {

// The text after the last "/" or "\" of a stored path.
std::string stored_name(std::string_view path);

// A stored path as an agent in the container sandbox sees it: below the
// project folder it is "/workspace/..."; a path elsewhere stays as it is.
std::string in_container(const std::string& stored, const std::filesystem::path& project);

// Each path (in double quotes when it holds a space) and one space after
// it; with `container_project`, paths as the sandboxed agent sees them.
std::string typed_paths(std::span<const std::string> stored,
                        const std::optional<std::filesystem::path>& container_project);

// What the canvas says after a share: the stored files (into `terminal`
// when one was found), then the first failure and how many more failed.
std::string notice(std::span<const std::string> stored, const std::optional<std::string>& terminal,
                   std::span<const std::string> messages);

}  // namespace korvale_desktop::canvas::share_text
