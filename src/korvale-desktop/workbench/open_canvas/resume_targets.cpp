/*
 * Turns the peer names of lost terminals into the canvas layers to open again. The names are
 * parsed and grouped by stored canvas, then the registry is walked and a canvas kept here yields a
 * target for each of its lost layers except the one shown. The walk uses the groups up, so the
 * first entry to reach a stored canvas gives its targets their workspace and name.
 */
#include "korvale-desktop/workbench/open_canvas/resume_targets.h"

#include <algorithm>
#include <map>

#include "host_wire/bridge.h"

namespace korvale_desktop::workbench {

namespace {

using model::registry::VirtualCanvas;
using model::registry::VirtualFolder;
using model::registry::VirtualWorkspace;

// The layers lost, by "{storage_id}:{storage_canvas_id}", each once.
using LostLayers = std::map<std::string, std::vector<std::string>, std::less<>>;

void add(const VirtualWorkspace& workspace, const VirtualCanvas& canvas, LostLayers& lost, std::string_view shown,
         std::vector<ResumeTarget>& out) {
  // A canvas kept on another machine runs its terminals on that machine.
  if (canvas.remote_host) return;
  // Must match the key built in resume_targets: storage id "far" and canvas "main" give
  // "far:main".
  const auto found = lost.find(canvas.storage_id + ":" + canvas.storage_canvas_id);
  if (found == lost.end()) return;
  for (const std::string& layer : found->second) {
    std::string key = host_wire::bridge::layer_prefix({canvas.storage_id, canvas.storage_canvas_id, layer});
    // Skips this layer alone; other lost layers of the shown canvas still become targets.
    if (key == shown) continue;
    out.push_back({.workspace = workspace.id,
                   .workspace_name = workspace.name,
                   .canvas = canvas.id,
                   .layer = layer,
                   .key = std::move(key)});
  }
  // Two entries of one stored canvas open it once.
  lost.erase(found);
}

// A folder's own canvases come before those nested deeper.
void add_folders(const VirtualWorkspace& workspace, const std::vector<VirtualFolder>& folders, LostLayers& lost,
                 std::string_view shown, std::vector<ResumeTarget>& out) {
  for (const VirtualFolder& folder : folders) {
    for (const VirtualCanvas& canvas : folder.canvases) add(workspace, canvas, lost, shown, out);
    add_folders(workspace, folder.folders, lost, shown, out);
  }
}

}  // namespace

std::vector<ResumeTarget> resume_targets(const std::vector<std::string>& lost,
                                         const model::registry::WorkspaceGroupDocument& registry,
                                         std::string_view shown) {
  LostLayers layers;
  for (const std::string& peer : lost) {
    const auto parsed = host_wire::bridge::parse_layer_peer(peer);
    // A peer that names no layer is passed over, and the rest still count.
    if (!parsed) continue;
    auto& of_canvas = layers[parsed->layer.workspace + ":" + parsed->layer.canvas];
    // Layers keep the order in which they were first lost.
    if (std::ranges::find(of_canvas, parsed->layer.layer) == of_canvas.end()) of_canvas.push_back(parsed->layer.layer);
  }
  std::vector<ResumeTarget> out;
  for (const VirtualWorkspace& workspace : registry.virtual_workspaces) {
    for (const VirtualCanvas& canvas : workspace.canvases) add(workspace, canvas, layers, shown, out);
    add_folders(workspace, workspace.folders, layers, shown, out);
  }
  return out;
}

}  // namespace korvale_desktop::workbench
