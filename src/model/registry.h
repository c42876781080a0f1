#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/tree_fwd.h"
#include "store/paths.h"

// The sidebar registry, "workspace-groups.json" in the state root: the
// user's virtual workspaces, each with its canvases and, where present,
// virtual folders holding more canvases. It holds no canvas content: a
// local canvas entry names its canvas document by (storage_id,
// storage_canvas_id), a remote one names the machine that keeps it.
// Folders and placements of the earlier layout are read and written back
// unchanged; the migration from versions 0 and 1 turns placements into
// virtual workspaces (registry_file.h loads and saves the file).
namespace model::registry {

// Earlier layout: a folder of the sidebar tree.
struct Folder {
  std::string id;
  std::optional<std::string> parent_id;
  std::string name;
  uint32_t order = 0;
  bool expanded = false;
  friend bool operator==(const Folder&, const Folder&) = default;
};

// Earlier layout: where a stored workspace sat among the folders.
struct Placement {
  std::string workspace_id;
  std::optional<std::string> parent_id;
  uint32_t order = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct VirtualCanvas {
  std::string id;  // unique among all canvases of its workspace
  std::string name;
  std::string project_root;  // on the machine that holds the canvas
  // The stored canvas: workspaces/{storage_id}.json for "main", else
  // workspaces/{storage_id}--{storage_canvas_id}.json. Never changes.
  std::string storage_id;
  std::string storage_canvas_id;
  std::optional<std::string> remote_host;   // set: kept by that machine
  std::vector<std::string> attached_hosts;  // written only when not empty
  std::vector<std::string> relay_off;       // written only when not empty
  friend bool operator==(const VirtualCanvas&, const VirtualCanvas&) = default;
};

// Nests to any depth through `folders`; the nesting, not `parent_id`, is
// what the sidebar shows.
struct VirtualFolder {
  std::string id;
  std::vector<VirtualFolder> folders;
  std::optional<std::string> parent_id;
  std::string name;
  uint32_t order = 0;
  bool expanded = false;
  std::vector<VirtualCanvas> canvases;
  friend bool operator==(const VirtualFolder&, const VirtualFolder&) = default;
};

struct VirtualWorkspace {
  std::string id;
  std::string name;
  uint32_t order = 0;  // the sidebar lists ascending, ties in document order
  bool expanded = false;
  std::optional<std::string> last_canvas_id;
  std::vector<VirtualFolder> folders;
  std::vector<VirtualCanvas> canvases;
  friend bool operator==(const VirtualWorkspace&, const VirtualWorkspace&) = default;
};

struct WorkspaceGroupDocument {
  static constexpr std::string_view KIND = "workspace groups";
  static constexpr uint32_t CURRENT = 2;
  static constexpr uint32_t SUPPORTED = 2;

  uint32_t schema_version = CURRENT;
  std::vector<Folder> folders;
  std::vector<Placement> placements;
  std::vector<VirtualWorkspace> virtual_workspaces;
  // The workspace whose canvas was shown last, reopened at the next start.
  std::optional<std::string> last_workspace_id;

  // Turns the placements of a version 0 or 1 document into virtual
  // workspaces (one canvas "main" each) and sets version 2. Any other
  // version is only rewritten in this layout. Refuses, with the reader's
  // message, a document that does not read.
  static std::expected<json::Tree, json::Error> migrate(uint32_t from, json::Tree value);
  // The file's parsed text read straight into a document (the versioned load
  // falls back to the generic value when this refuses).
  static std::optional<WorkspaceGroupDocument> decode_parsed(const json::Document& text);

  friend bool operator==(const WorkspaceGroupDocument&, const WorkspaceGroupDocument&) = default;
};

inline constexpr std::string_view kFileName = "workspace-groups.json";

// The file form: pretty JSON without the final line feed.
std::string encode_file(const WorkspaceGroupDocument& document);
std::expected<WorkspaceGroupDocument, json::Error> from_value(const json::Tree& value);

// The canvases of a workspace, folders included, in the order every walk
// uses: the workspace's own canvases, then each folder in turn, a folder's
// own canvases before those of its sub-folders.
std::vector<const VirtualCanvas*> all_canvases(const VirtualWorkspace& workspace);

// The id for a canvas added to the workspace: "canvas-{n}", n from the
// number of its own canvases plus one, counting up until no canvas of the
// workspace, in folders included, has it.
std::string next_canvas_id(const VirtualWorkspace& workspace);

// Whether two entries stand for the same stored canvas.
bool same_stored_canvas(const VirtualCanvas& a, const VirtualCanvas& b);

// The canvas document of a local entry. Its two ids came from a file that
// may have been edited or synced from elsewhere: an id that is not a plain
// id (letters, digits, "-", "_") is refused, so that no entry can name a
// file outside the canvas folder.
std::expected<std::filesystem::path, store::PathError> document_path(const store::StateRoot& root,
                                                                     const VirtualCanvas& canvas);

}  // namespace model::registry

template <>
struct json::Describe<model::registry::Folder> {
  using T = model::registry::Folder;
  static constexpr auto record = json::record<T>(
      "Folder", json::field("id", &T::id), json::field("parent_id", &T::parent_id), json::field("name", &T::name),
      json::field("order", &T::order, json::Default), json::field("expanded", &T::expanded, json::Default));
};

template <>
struct json::Describe<model::registry::Placement> {
  using T = model::registry::Placement;
  static constexpr auto record =
      json::record<T>("Placement", json::field("workspace_id", &T::workspace_id),
                      json::field("parent_id", &T::parent_id), json::field("order", &T::order, json::Default));
};

template <>
struct json::Describe<model::registry::VirtualCanvas> {
  using T = model::registry::VirtualCanvas;
  static constexpr auto record = json::record<T>(
      "VirtualCanvas", json::field("id", &T::id), json::field("name", &T::name),
      json::field("project_root", &T::project_root), json::field("storage_id", &T::storage_id),
      json::field("storage_canvas_id", &T::storage_canvas_id), json::field("remote_host", &T::remote_host),
      json::field("attached_hosts", &T::attached_hosts, json::Default | json::OmitEmpty),
      json::field("relay_off", &T::relay_off, json::Default | json::OmitEmpty));
};

template <>
struct json::Describe<model::registry::VirtualFolder> {
  using T = model::registry::VirtualFolder;
  // Said outright: a folder holds folders, and working it out from the
  // members would need the type it is describing.
  static constexpr bool may_fail = false;
  static constexpr auto record = json::record<T>(
      "VirtualFolder", json::field("id", &T::id), json::field("folders", &T::folders, json::Default),
      json::field("parent_id", &T::parent_id), json::field("name", &T::name),
      json::field("order", &T::order, json::Default), json::field("expanded", &T::expanded, json::Default),
      json::field("canvases", &T::canvases, json::Default));
};

template <>
struct json::Describe<model::registry::VirtualWorkspace> {
  using T = model::registry::VirtualWorkspace;
  static constexpr auto record = json::record<T>(
      "VirtualWorkspace", json::field("id", &T::id), json::field("name", &T::name),
      json::field("order", &T::order, json::Default), json::field("expanded", &T::expanded, json::Default),
      json::field("last_canvas_id", &T::last_canvas_id), json::field("folders", &T::folders, json::Default),
      json::field("canvases", &T::canvases, json::Default));
};

template <>
struct json::Describe<model::registry::WorkspaceGroupDocument> {
  using T = model::registry::WorkspaceGroupDocument;
  static constexpr auto record = json::record<T>(
      "WorkspaceGroupDocument", json::field("schema_version", &T::schema_version),
      json::field("folders", &T::folders, json::Default), json::field("placements", &T::placements, json::Default),
      json::field("virtual_workspaces", &T::virtual_workspaces, json::Default),
      json::field("last_workspace_id", &T::last_workspace_id, json::OmitAbsent));
};
