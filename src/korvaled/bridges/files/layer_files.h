#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "diag/logging.h"
#include "host_wire/bridge.h"
#include "korvaled/bridges/error/error.h"
#include "platform/json/json.h"
#include "store/file_io.h"
#include "store/paths.h"

// Where a canvas layer keeps its files on the host: the note files its
// agents and desktops share, and the layer bridge's state files (topology,
// tasks, relay plan), all under STATE/workspaces/WORKSPACE. A workspace id or
// note path that would lead out of its folder is refused, and the layer then
// has no file of that kind.
namespace korvaled::bridges {

namespace fs = std::filesystem;
using host_wire::bridge::LayerKey;
using host_wire::bridge::Topology;

// Kinds of state file: STATE/workspaces/WORKSPACE/bridge/ENDPOINT.KIND.json.
inline constexpr std::string_view kTopologyFile = "topology";
inline constexpr std::string_view kTasksFile = "tasks";
inline constexpr std::string_view kRelayFile = "relay";

// A note node id to its file.
using NotePaths = std::map<std::uint64_t, fs::path>;

// "canvas" for the base layer, "canvas@layer" otherwise.
std::string canvas_dir(const LayerKey& layer);

// The note's own path when it has one, else "notes/CANVASDIR/NODE.md".
std::string note_relative(const LayerKey& layer, std::uint64_t node, const std::optional<std::string>& path);

// STATE/workspaces/WORKSPACE, or the refusal of the id.
std::expected<fs::path, store::PathError> workspace_folder(const fs::path& state, std::string_view workspace);

// The note's file inside its workspace folder, or the refusal.
std::expected<fs::path, store::PathError> note_file(const fs::path& state, const LayerKey& layer, std::uint64_t node,
                                                    const std::optional<std::string>& path);

// Every note of the topology whose path is accepted; a refused one is
// warned about and left out.
NotePaths note_paths(const fs::path& state, const Topology& topology);

// STATE/workspaces/WORKSPACE/bridge/STEM.KIND.json; nothing when the
// workspace id is refused.
std::optional<fs::path> store_file(const fs::path& state, std::string_view workspace, std::string_view stem,
                                   std::string_view kind);

// The one warning of an unreadable state file.
void warn_unreadable(const fs::path& path, std::string_view error);

// A state file read as T. Nothing when it cannot be read (no message) or
// does not parse (a warning).
template <typename T>
std::optional<T> read_json(const fs::path& path) {
  auto bytes = store::read_file(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto value = json::read<T>(**bytes);
  if (!value) {
    warn_unreadable(path, value.error().text());
    return std::nullopt;
  }
  return std::move(*value);
}

// Writes a state file whole: pretty JSON, readable by its owner only.
// A failure is warned about and returned: Io, or Invalid for a value that
// does not write as JSON.
std::expected<void, Error> write_text(const fs::path& path, std::string_view text);

template <typename T>
std::expected<void, Error> write_json(const fs::path& path, const T& value) {
  auto text = json::write_pretty(value);
  if constexpr (std::is_same_v<decltype(text), std::string>) {
    return write_text(path, text);
  } else {
    if (!text) {
      std::string why = text.error().text();
      diag::warn("korvaled::bridges", "could not persist bridge state", {{"path", path}, {"error", why}});
      return std::unexpected(Error::invalid(std::move(why)));
    }
    return write_text(path, *text);
  }
}

}  // namespace korvaled::bridges
