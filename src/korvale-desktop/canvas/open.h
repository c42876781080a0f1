#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/canvas/canvas_camera.h"
#include "model/registry.h"
#include "model/workspace_document.h"
#include "store/paths.h"

// Turning a sidebar entry into a document a canvas view can show: the
// document is read from the store (a fresh one when there is none), checked
// and named for the hubs. Runs on the UI thread before a view exists; reads
// small files only and never waits for a host.
//
//   auto opened = canvas::load_canvas(root, entry, workspace.name);
//   if (!opened) notice = *opened.error();      // "Could not open main: ..."
//   auto view = CanvasView::create(std::move(*opened), entry, deps);
namespace korvale_desktop::canvas {

inline constexpr std::string_view kNewerNotice = "This canvas was saved by a newer Korvale. Changes will not be saved.";

// The task layer a canvas shows instead of its base: its id, its
// checkout (where its terminals start), what its terminals get in their
// environment and the name the user gave it.
struct OpenedLayer {
  std::string id;
  std::string working_directory;
  std::vector<std::pair<std::string, std::string>> env;
  std::string name;
  friend bool operator==(const OpenedLayer&, const OpenedLayer&) = default;
};

// A document ready for a view.
struct OpenedDocument {
  model::WorkspaceDocument document;
  // Where the session saves it.
  std::filesystem::path path;
  // Saved by a newer build: shown and edited in memory, never written.
  bool read_only = false;
  // None: the base layer (the project checkout itself).
  std::optional<OpenedLayer> layer;
};

// "{storage_id}:{storage_canvas_id}": the canvas's name towards the hubs and
// the agent bridge, and the prefix of its peer ids.
std::string bridge_key(const model::registry::VirtualCanvas& entry);

// The key of the layer shown: bridge_key, followed by "@{layer id}" for a
// task layer (its notes folder, its peer ids and its bridge on the hubs).
std::string layer_bridge_key(const model::registry::VirtualCanvas& entry, const std::optional<OpenedLayer>& layer);

// What a task layer's own document starts as: a copy of the document it
// was made from in which no terminal resumes an agent session of that
// canvas (each a draft, without its session), with the layer's checkout
// as project folder (layer_open.cpp).
model::WorkspaceDocument layer_document(model::WorkspaceDocument source, std::string_view working_directory);

// Opens the layer's own document ("canvas.json" of its layer state
// folder, `path`) in place of `base`: a missing one starts as
// layer_document of the base; one the store moved aside as unreadable
// does so too, with a warning; any other failure is "Could not open
// {name}: {why}" (layer_open.cpp).
std::expected<OpenedDocument, std::string> load_layer_canvas(OpenedDocument base,
                                                             const model::registry::VirtualCanvas& entry,
                                                             OpenedLayer layer, const std::filesystem::path& path);

// The document a canvas starts with when it has none on disk.
model::WorkspaceDocument fresh_document(const model::registry::VirtualCanvas& entry, std::string_view workspace_name);

// Reads and checks the canvas document of `entry`. A missing document, and
// one the store could not read and moved aside, open as a fresh document;
// any other failure is "Could not open {name}: {why}". Nodes of kinds that
// cannot run on a machine lose their `host`; a remote canvas's document
// keeps no machines of its own.
std::expected<OpenedDocument, std::string> load_canvas(const store::StateRoot& root,
                                                       const model::registry::VirtualCanvas& entry,
                                                       std::string_view workspace_name);

// The camera a view opens with: the stored origin when both coordinates are
// finite, else (0, 0); the stored zoom clamped to 0.25..3, 1 when not finite.
app_core::canvas::Camera opening_camera(const model::StoredViewport& viewport);

}  // namespace korvale_desktop::canvas
