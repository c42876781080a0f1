/*
 * Turns workspace, layer and node ids into host paths and writes bridge state text. Paths start at
 * workspace_folder, where the store accepts or refuses the workspace id, so a refused id stops
 * note_file, note_paths and store_file before they name a file. note_relative only builds text;
 * join_checked accepts or refuses the result. Nothing here keeps state or takes a lock.
 */
#include "korvaled/bridges/files/layer_files.h"

#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"

#include <fmt/format.h>

namespace korvaled::bridges {

namespace {
constexpr std::string_view kTarget = "korvaled::bridges";
}

std::string canvas_dir(const LayerKey& layer) {
  if (layer.layer == "base") return layer.canvas;
  return fmt::format("{}@{}", layer.canvas, layer.layer);
}

// A given path wins and comes back unchecked, so callers pass it through SafeRoot before using it.
// Without one, canvas "c1" and node 7 give notes/c1/7.md on layer "base" and notes/c1@x/7.md on
// layer "x".
std::string note_relative(const LayerKey& layer, std::uint64_t node, const std::optional<std::string>& path) {
  if (path) return *path;
  return fmt::format("notes/{}/{}.md", canvas_dir(layer), node);
}

std::expected<fs::path, store::PathError> workspace_folder(const fs::path& state, std::string_view workspace) {
  return store::workspace_assets(state, workspace);
}

std::expected<fs::path, store::PathError> note_file(const fs::path& state, const LayerKey& layer, std::uint64_t node,
                                                    const std::optional<std::string>& path) {
  auto folder = TRY(workspace_folder(state, layer.workspace));
  return store::SafeRoot{folder}.join_checked(note_relative(layer, node, path));
}

NotePaths note_paths(const fs::path& state, const Topology& topology) {
  NotePaths paths;
  auto folder = workspace_folder(state, topology.layer.workspace);
  // A refused workspace id gives an empty map, the same result as a topology without notes, and
  // logs nothing here.
  if (!folder) return paths;
  const store::SafeRoot root{*folder};
  for (const auto& note : topology.notes) {
    auto file = root.join_checked(note_relative(topology.layer, note.node_id, note.path));
    if (!file) {
      diag::warn(kTarget, "note path refused", {{"note", note.node_id}, {"error", file.error().text()}});
      continue;
    }
    paths[note.node_id] = std::move(*file);
  }
  return paths;
}

std::optional<fs::path> store_file(const fs::path& state, std::string_view workspace, std::string_view stem,
                                   std::string_view kind) {
  auto folder = workspace_folder(state, workspace);
  if (!folder) return std::nullopt;
  return *folder / "bridge" / fmt::format("{}.{}.json", stem, kind);
}

void warn_unreadable(const fs::path& path, std::string_view error) {
  diag::warn(kTarget, "ignoring unreadable bridge store file", {{"path", path}, {"error", error}});
}

std::expected<void, Error> write_text(const fs::path& path, std::string_view text) {
  auto written = sys::write_private(path, text);
  if (!written) {
    std::string why = written.error().text();
    // Logged before the reason is moved into the returned error; after the move its text could be
    // gone.
    diag::warn(kTarget, "could not persist bridge state", {{"path", path}, {"error", why}});
    return std::unexpected(Error::io(std::move(why)));
  }
  return {};
}

}  // namespace korvaled::bridges
