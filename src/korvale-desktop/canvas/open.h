#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// A document ready for a view.
struct OpenedDocument {
  model::WorkspaceDocument document;
  // Where the session saves it.
  std::filesystem::path path;
  // Saved by a newer build: shown and edited in memory, never written.
  bool read_only = false;
};

// "{storage_id}:{storage_canvas_id}": the canvas's name towards the hubs and
// the agent bridge, and the prefix of its peer ids.
std::string bridge_key(const model::registry::VirtualCanvas& entry);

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
