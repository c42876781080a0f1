#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// After a copy, the layers' checkouts named by the copied manifests still
// point into the old folder: their recorded paths are rewritten and git is
// told where its worktrees went.
namespace korvale_desktop::desk::data_move {

struct Repointed {
  std::string text;                      // the manifest, pretty-printed with two spaces
  std::vector<std::string> checkouts;    // the new working directories
};

// The manifest `text` with every layer's `working_directory` that lies at
// or below `old_folder` moved below `new_folder` (whole components only),
// every other member and their order kept; nothing when nothing changed or
// the text is no manifest object.
std::optional<Repointed> repointed_manifest(std::string_view text, std::string_view old_folder,
                                            std::string_view new_folder);

// Rewrites every "manifest.json" below "worktrees" in `new_folder`, then
// runs `git worktree repair` (30 s) in each changed checkout that exists.
// Failures are logged ("worktree not repaired") or ignored.
void repoint_layers(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder);

}  // namespace korvale_desktop::desk::data_move
