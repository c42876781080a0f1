/*
 * Rewrites checkout paths in the copied manifests and has git reconnect the moved worktrees.
 * repoint_layers finds the manifests and does the reading and writing, while repointed_manifest
 * works on text alone and returns the new text with the new paths. Those paths then decide where
 * git runs. A problem with one manifest or checkout doesn't keep the others from being handled.
 */
#include "korvale-desktop/desk/data_move/mover/repoint.h"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "diag/logging.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "layers/git.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "data_move";

// Keeps a lone "/", so the root folder doesn't turn into an empty path.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// `path` moved from below `old_folder` to below `new_folder`, when it lies
// there by whole components.
std::optional<std::string> moved(std::string_view path, std::string_view old_folder, std::string_view new_folder) {
  if (!path.starts_with(old_folder)) return std::nullopt;
  const std::string_view rest = path.substr(old_folder.size());
  // For "/d/k", the path "/d/k2/a" leaves "2/a" and is refused, while "/d/k/a" leaves "/a" and is
  // taken. The root is exempt because its slash is already part of the prefix.
  if (!rest.empty() && rest.front() != '/' && old_folder != "/") return std::nullopt;
  std::string out(new_folder);
  // With "/" as the old folder, "/a" leaves just "a", so the slash is put back: "/n" becomes
  // "/n/a".
  if (old_folder == "/" && !rest.empty()) out += '/';
  out += rest;
  return out;
}

}  // namespace

std::optional<Repointed> repointed_manifest(std::string_view text, std::string_view old_folder,
                                            std::string_view new_folder) {
  old_folder = without_trailing_slashes(old_folder);
  new_folder = without_trailing_slashes(new_folder);
  if (old_folder.empty()) return std::nullopt;
  auto tree = json::parse_tree(text);
  if (!tree || !tree->is_object()) return std::nullopt;
  auto layers = tree->find("layers");
  if (layers == tree->end() || !layers->is_array()) return std::nullopt;
  Repointed out;
  for (auto& layer : *layers) {
    if (!layer.is_object()) continue;
    auto directory = layer.find("working_directory");
    if (directory == layer.end() || !directory->is_string()) continue;
    auto now = moved(directory->get_ref<const std::string&>(), old_folder, new_folder);
    if (!now) continue;
    *directory = *now;
    out.checkouts.push_back(std::move(*now));
  }
  // No match means no new text, so the caller leaves that file unwritten and its formatting as it
  // was.
  if (out.checkouts.empty()) return std::nullopt;
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  out.text = tree->dump(2, ' ', false, json::Tree::error_handler_t::replace);
  return out;
}

void repoint_layers(const fs::path& old_folder, const fs::path& new_folder) {
  // Collected first, so no file is replaced in a folder that is still being walked.
  std::vector<fs::path> manifests;
  walk(new_folder, new_folder / "worktrees", [&](const Entry& entry) {
    if (entry.type == fs::file_type::regular && entry.relative.filename() == "manifest.json") {
      manifests.push_back(new_folder / entry.relative);
    }
    return true;
  });
  for (const auto& manifest : manifests) {
    auto bytes = store::read_file(manifest);
    if (!bytes || !*bytes) continue;
    auto changed = repointed_manifest(**bytes, old_folder.string(), new_folder.string());
    if (!changed) continue;
    struct stat info {};
    sys::AtomicWrite how;
    // An atomic write puts a new file in place, so the old permissions have to be passed along.
    if (::stat(manifest.c_str(), &info) == 0) how.mode = info.st_mode & 0777;
    if (!sys::write_atomic(manifest, changed->text, how)) continue;
    for (const auto& checkout : changed->checkouts) {
      std::error_code ec;
      if (!fs::is_directory(checkout, ec)) continue;
      // Run inside a moved checkout, the repair updates the project's record of where that
      // worktree lies.
      layers::git::Git git(checkout);
      git.timeout = std::chrono::seconds(30);
      if (auto repaired = git.run({"worktree", "repair"}); !repaired) {
        diag::warn(kTarget, "worktree not repaired", {{"checkout", checkout}, {"error", repaired.error().text()}});
      }
    }
  }
}

}  // namespace korvale_desktop::desk::data_move
