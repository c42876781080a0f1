/*
 * Flattens the registry's nested workspaces and folders into one map by canvas key, then answers
 * questions about a layer prefix from that map. Each lookup parses the prefix, finds the canvas by
 * the part without the layer, and gives nothing when either step fails. Canvas names come from the
 * map itself, while documents and layer names are fetched again on each call. The map holds
 * copies, so a view does not follow later registry edits and has to be built anew. The remaining
 * lookups work directly on the registry or workspace passed in.
 */
#include "korvale-desktop/workbench/census/census.h"

#include <unistd.h>

#include <cstdlib>

#include "app_core/registry/registry_ops.h"
#include "host_wire/bridge.h"
#include "layers/layers.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"
#include "store/versioned.h"

namespace korvale_desktop::workbench {

namespace {

// Appends to `out` without clearing it, so registry_order can gather several workspaces in one
// list. A folder's own canvases go in before the recursion; canvases_now depends on that order to
// decide which duplicate wins.
void walk(const std::vector<VirtualFolder>& folders, std::vector<VirtualCanvas>& out) {
  for (const auto& folder : folders) {
    out.insert(out.end(), folder.canvases.begin(), folder.canvases.end());
    walk(folder.folders, out);
  }
}

// Visits in the same order as walk. The result points into the vectors passed in, so it is good
// only while they live unchanged.
const VirtualCanvas* find_in(const std::vector<VirtualFolder>& folders, std::string_view id) {
  for (const auto& folder : folders) {
    for (const auto& canvas : folder.canvases) {
      if (canvas.id == id) return &canvas;
    }
    if (const auto* found = find_in(folder.folders, id)) return found;
  }
  return nullptr;
}

// A census key is a layer prefix; the registry knows its canvas by the
// prefix of the base layer.
std::optional<host_wire::bridge::LayerKey> layer_of(std::string_view key) {
  auto peer = host_wire::bridge::parse_layer_prefix(key);
  if (!peer) return std::nullopt;
  return std::move(peer->layer);
}

// Must give the same text as canvas_key, or no lookup would match: "s:main@review" becomes
// "s:main".
std::string canvas_part(const host_wire::bridge::LayerKey& layer) { return layer.workspace + ":" + layer.canvas; }

}  // namespace

std::string canvas_key(const VirtualCanvas& canvas) { return canvas.storage_id + ":" + canvas.storage_canvas_id; }

std::vector<VirtualCanvas> registry_order(const WorkspaceGroupDocument& registry) {
  std::vector<VirtualCanvas> out;
  for (const auto& workspace : registry.virtual_workspaces) {
    out.insert(out.end(), workspace.canvases.begin(), workspace.canvases.end());
    walk(workspace.folders, out);
  }
  return out;
}

std::shared_ptr<const RegistryCanvases> canvases_now(const store::StateRoot& root,
                                                     const WorkspaceGroupDocument& registry) {
  std::map<std::string, VirtualCanvas> by_key;
  for (auto& canvas : registry_order(registry)) {
    // The key is built before the canvas is moved from, since it reads the canvas's own strings.
    auto key = canvas_key(canvas);
    // Overwriting is what makes the later canvas win; a plain insert would keep the first.
    by_key.insert_or_assign(std::move(key), std::move(canvas));
  }
  return std::make_shared<const RegistryCanvases>(root, std::move(by_key));
}

std::optional<std::string> RegistryCanvases::name(std::string_view key) const {
  const auto layer = layer_of(key);
  if (!layer) return std::nullopt;
  auto it = canvases_.find(canvas_part(*layer));
  if (it == canvases_.end()) return std::nullopt;
  return it->second.name;
}

std::optional<model::WorkspaceDocument> RegistryCanvases::document(std::string_view key) const {
  const auto layer_key = layer_of(key);
  if (!layer_key) return std::nullopt;
  auto it = canvases_.find(canvas_part(*layer_key));
  if (it == canvases_.end()) return std::nullopt;
  const VirtualCanvas& canvas = it->second;
  const std::string& layer = layer_key->layer;
  std::filesystem::path path;
  if (layer == "base") {
    auto p = model::registry::document_path(root_, canvas);
    if (!p) return std::nullopt;
    path = std::move(*p);
  } else {
    // A layer's own canvas, in its state folder; every name joined is
    // checked, so a key from elsewhere cannot lead outside the folder.
    store::SafeRoot worktrees{root_.dir / "worktrees"};
    auto p = worktrees.join_checked(canvas.storage_id + "/" + canvas.storage_canvas_id + "/layer-state");
    // A layer with a slash is refused here, since "a/b" would otherwise be read as a folder inside
    // a folder.
    if (!p || layer.find('/') != std::string::npos) return std::nullopt;
    auto in_layer = store::SafeRoot{*p}.join_checked(layer + "/canvas.json");
    if (!in_layer) return std::nullopt;
    path = std::move(*in_layer);
  }
  auto loaded = store::versioned::load<model::WorkspaceDocument>(path);
  // There are two levels to check, the load itself and the value in it; a caller gets the same
  // empty answer for both.
  if (!loaded || !*loaded) return std::nullopt;
  return std::move((*loaded)->document);
}

std::optional<std::string> RegistryCanvases::layer_name(std::string_view key) const {
  const auto layer_key = layer_of(key);
  // The base is answered before the manifest is opened, as only other layers are looked up there.
  if (!layer_key || layer_key->layer == "base") return std::nullopt;
  auto it = canvases_.find(canvas_part(*layer_key));
  if (it == canvases_.end()) return std::nullopt;
  const VirtualCanvas& canvas = it->second;
  const ::layers::Layers layers(root_.dir, canvas.storage_id, canvas.storage_canvas_id, canvas.project_root);
  auto manifest = layers.manifest();
  if (!manifest) return std::nullopt;
  const auto* record = manifest->layer(layer_key->layer);
  if (!record) return std::nullopt;
  return record->display_name;
}

std::set<std::string> hosts_in_use(const WorkspaceGroupDocument& registry) {
  std::set<std::string> keys;
  for (const auto& details : app_core::registry_ops::remote_hosts(registry)) {
    // Hosts that differ only in user, port or case fall together in the set: "Dev@BOX:2222" and
    // "box" leave one "box".
    keys.insert(app_core::registry_ops::machine(details));
  }
  return keys;
}

const VirtualCanvas* find_canvas(const VirtualWorkspace& workspace, std::string_view canvas_id) {
  for (const auto& canvas : workspace.canvases) {
    if (canvas.id == canvas_id) return &canvas;
  }
  return find_in(workspace.folders, canvas_id);
}

std::string default_project_root(const std::optional<std::string>& home) {
  // An empty `home` still counts as given and comes back as "", without trying the working folder.
  if (home) return text::lossy_utf8(*home);
  std::error_code ec;
  // The error_code form reports a failure, such as a deleted working folder, instead of throwing.
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return ".";
  return text::lossy_utf8(cwd.string());
}

}  // namespace korvale_desktop::workbench
