#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "korvale-desktop/crew/census/counter.h"
#include "model/registry.h"
#include "model/workspace_document.h"
#include "store/paths.h"

// What the running-agent census reads of the sidebar registry, and the
// small lookups around it:
//
//   auto view = canvases_now(root, registry);        // a copy, shared with the census
//   view->name("ws-1:main@review");                   // the canvas's name
//   auto hosts = hosts_in_use(registry);              // {"box", "wsl:ubuntu"}
//   const VirtualCanvas* c = find_canvas(workspace, "canvas-2");
//
// Canvases are walked in registry order: workspaces as stored; within one,
// its own canvases, then its folders depth first, a folder's own canvases
// before its sub-folders'.
namespace korvale_desktop::workbench {

using model::registry::VirtualCanvas;
using model::registry::VirtualFolder;
using model::registry::VirtualWorkspace;
using model::registry::WorkspaceGroupDocument;

// Every canvas of the registry by canvas key ("{storage_id}:{storage_canvas_id}");
// of two canvases with one key, the later in registry order. Never changes
// once built; read from any thread (the census reads it from its own).
class RegistryCanvases final : public crew::census::Canvases {
 public:
  RegistryCanvases(store::StateRoot root, std::map<std::string, VirtualCanvas> canvases)
      : root_(std::move(root)), canvases_(std::move(canvases)) {}

  // `key` is a layer prefix (host_wire::bridge::parse_layer_prefix); one
  // that does not read names no canvas.
  // The name of the canvas of `key` (its layer is ignored).
  std::optional<std::string> name(std::string_view key) const override;
  // The document of that canvas, or of its layer when that is not "base";
  // nothing when the canvas is unknown or its document missing or
  // unreadable. Reads the file on every call.
  std::optional<model::WorkspaceDocument> document(std::string_view key) const override;
  // The layer's name from the canvas's layer manifest; none for the base,
  // an unknown canvas or layer, or a manifest that does not read.
  std::optional<std::string> layer_name(std::string_view key) const override;

  const std::map<std::string, VirtualCanvas>& canvases() const { return canvases_; }

 private:
  store::StateRoot root_;
  std::map<std::string, VirtualCanvas> canvases_;
};

std::string canvas_key(const VirtualCanvas& canvas);

// Copies of every canvas, in registry order.
std::vector<VirtualCanvas> registry_order(const WorkspaceGroupDocument& registry);

std::shared_ptr<const RegistryCanvases> canvases_now(const store::StateRoot& root,
                                                     const WorkspaceGroupDocument& registry);

// The machine keys of every remote computer the registry's canvases use:
// the user and port dropped, the host lower-cased.
std::set<std::string> hosts_in_use(const WorkspaceGroupDocument& registry);

// The first canvas with that id: the workspace's own, then its folders
// depth first.
const VirtualCanvas* find_canvas(const VirtualWorkspace& workspace, std::string_view canvas_id);

// The folder offered for a new canvas: `home` (HOME, as start-up read it),
// else the working folder, else ".".
std::string default_project_root(const std::optional<std::string>& home);

}  // namespace korvale_desktop::workbench
