/*
 * Turns the registry document into and out of its JSON forms, upgrades earlier versions, and
 * answers questions about canvases. Migration reads the generic value into the typed record first,
 * works on its fields, and turns the result back into a tree at the end. The canvas walk goes
 * through folders at every depth, and new ids are checked against it. A canvas entry becomes a
 * file path only after both of its storage ids pass the plain id check.
 */
#include "model/registry.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "model/ids.h"
#include "platform/json/tree.h"

namespace model::registry {
namespace {

constexpr std::string_view kMainCanvas = "main";

// The pointers lead into the folder tree itself, so they hold only while the workspace lives and
// its vectors stay unchanged.
void collect(const VirtualFolder& folder, std::vector<const VirtualCanvas*>& out) {
  for (const VirtualCanvas& canvas : folder.canvases) out.push_back(&canvas);
  for (const VirtualFolder& sub : folder.folders) collect(sub, out);
}

// The virtual workspace that stands for a placement of the earlier layout.
VirtualWorkspace for_placement(const Placement& placement) {
  VirtualCanvas main;
  main.id = std::string(kMainCanvas);
  main.name = placement.workspace_id;
  main.storage_id = placement.workspace_id;
  main.storage_canvas_id = std::string(kMainCanvas);
  VirtualWorkspace workspace;
  workspace.id = placement.workspace_id;
  workspace.name = placement.workspace_id;
  workspace.order = placement.order;
  workspace.expanded = true;
  workspace.last_canvas_id = std::string(kMainCanvas);
  workspace.canvases.push_back(std::move(main));
  return workspace;
}

}  // namespace

std::expected<json::Tree, json::Error> WorkspaceGroupDocument::migrate(uint32_t from, json::Tree value) {
  auto document = from_value(value);
  if (!document) return std::unexpected(std::move(document.error()));
  // The caller's number replaces the one in the value, and stays unless the branch below raises
  // it.
  document->schema_version = from;
  if (from <= 1) {
    for (const Placement& placement : document->placements) {
      // Workspaces added earlier in this loop are searched too, so the first of two placements for
      // "A" wins.
      const bool known = std::any_of(document->virtual_workspaces.begin(), document->virtual_workspaces.end(),
                                     [&](const VirtualWorkspace& w) { return w.id == placement.workspace_id; });
      if (!known) document->virtual_workspaces.push_back(for_placement(placement));
    }
    document->schema_version = CURRENT;
  }
  // Only fields the records describe reach the new tree; unknown keys were lost at the read above.
  return json::parse_tree(json::write(*document)).value();
}

std::optional<WorkspaceGroupDocument> WorkspaceGroupDocument::decode_parsed(const json::Document& text) {
  auto document = json::read_node<WorkspaceGroupDocument>(text, text.root());
  if (!document) return std::nullopt;
  return std::move(*document);
}

std::string encode_file(const WorkspaceGroupDocument& document) { return json::write_pretty(document); }

std::expected<WorkspaceGroupDocument, json::Error> from_value(const json::Tree& value) {
  return json::from_tree<WorkspaceGroupDocument>(value);
}

std::vector<const VirtualCanvas*> all_canvases(const VirtualWorkspace& workspace) {
  std::vector<const VirtualCanvas*> out;
  for (const VirtualCanvas& canvas : workspace.canvases) out.push_back(&canvas);
  for (const VirtualFolder& folder : workspace.folders) collect(folder, out);
  return out;
}

std::string next_canvas_id(const VirtualWorkspace& workspace) {
  std::unordered_set<std::string_view> taken;
  for (const VirtualCanvas* canvas : all_canvases(workspace)) taken.insert(canvas->id);
  // With one own canvas and "canvas-2" in a folder, 2 is tried and taken, then 3 is returned. The
  // taken set is finite, so the loop ends.
  for (size_t n = workspace.canvases.size() + 1;; ++n) {
    std::string id = fmt::format("canvas-{}", n);
    if (!taken.contains(id)) return id;
  }
}

bool same_stored_canvas(const VirtualCanvas& a, const VirtualCanvas& b) {
  return a.storage_id == b.storage_id && a.storage_canvas_id == b.storage_canvas_id;
}

std::expected<std::filesystem::path, store::PathError> document_path(const store::StateRoot& root,
                                                                     const VirtualCanvas& canvas) {
  // The storage id is tested first, and the error names the first id refused.
  for (const std::string& id : {canvas.storage_id, canvas.storage_canvas_id}) {
    if (!ids::is_plain_id(id)) return std::unexpected(store::PathError::escapes(id));
  }
  return root.workspace_document(canvas.storage_id, canvas.storage_canvas_id);
}

}  // namespace model::registry
