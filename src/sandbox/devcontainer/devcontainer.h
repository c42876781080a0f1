#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sandbox/error.h"

// Reads a project's dev container file (JSON with comments) for the agents'
// sandbox and keeps only what fits a locked-down container: the image to run
// or how to build it, the container's environment entries, and a check of
// the user names it sets. Settings that would widen the container, need the
// dev container tools or mean nothing here are left out with a note. Every
// path the file names must stay inside the repository, also through links.
//
//   auto dev = sandbox::devcontainer::read(worktree, ".devcontainer/devcontainer.json");
//   if (!dev) refuse(dev.error().text());
//
// No state; reads the disk, writes nothing. Any thread.
namespace sandbox::devcontainer {

struct RunImage {
  std::string name;
  friend bool operator==(const RunImage&, const RunImage&) = default;
};
struct BuildImage {
  std::string tag;                   // "korvale-devcontainer:<16 hex>"
  std::vector<std::string> args;     // the engine's arguments, from "build"
  std::filesystem::path dockerfile;  // resolved, inside the repository
  friend bool operator==(const BuildImage&, const BuildImage&) = default;
};
using Image = std::variant<RunImage, BuildImage>;

struct DevContainer {
  std::vector<std::pair<std::string, std::string>> env;  // in byte order of the names
  std::vector<std::string> notes;
  Image image;
  friend bool operator==(const DevContainer&, const DevContainer&) = default;
};

// `file` is the trimmed path of the dev container file, relative to the worktree.
std::expected<DevContainer, SandboxError> read(const std::filesystem::path& worktree, std::string_view file);

// JSON with comments and trailing commas made plain JSON.
std::string plain_json(std::string_view text);

// Refuses control characters (ControlCharacters).
std::expected<void, SandboxError> plain_text(std::string_view value, std::string_view what);

// A user (or build target) name, "name" or "user:group".
bool valid_user(std::string_view text);
// ASCII letters, digits and "_", not empty, not starting with a digit.
bool valid_env_name(std::string_view text);

// The path `value` names relative to `folder`, worked out without the disk;
// it must stay under `root` (else OutsideRepository).
std::expected<std::filesystem::path, SandboxError> beside(const std::filesystem::path& root,
                                                          const std::filesystem::path& folder, std::string_view value,
                                                          std::string_view what);
// The canonical `path`, which must lie inside the canonical `root`
// (WorktreeUnreadable, PathUnreadable, LeadsOutside).
std::expected<std::filesystem::path, SandboxError> resolved(const std::filesystem::path& root,
                                                            const std::filesystem::path& path, std::string_view value,
                                                            std::string_view what);

}  // namespace sandbox::devcontainer
