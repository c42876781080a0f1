#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/connections.h"
#include "model/ids.h"
#include "model/machines.h"
#include "model/node.h"
#include "model/views.h"
#include "platform/json/json.h"
#include "platform/json/tree_fwd.h"
#include "store/load_result.h"

// One canvas: its identity, where it lives, the machines attached to it, its
// nodes, connections, groups, camera and saved views.
//
// On disk a canvas is one pretty-printed JSON file (StateRoot::
// workspace_document names it), loaded through the versioned load (older
// files are backed up and migrated, unreadable ones moved aside, newer ones
// read but never written over) and saved whole after every change. The same
// document also travels as an in-memory JSON value (to_value / from_value)
// when a host keeps the canvas.
//
// The schema version is chosen on every write: 8 when the canvas uses
// attached machines (a host binding, or a node with `host`), 7 otherwise,
// and a version above 8 (read from a newer build) is written as it was.
namespace model::workspace {

struct WorkspaceIdentity {
  std::string id;  // the workspace id (storage id) the file is named after
  std::string name;
  std::string project_root;
  friend bool operator==(const WorkspaceIdentity&, const WorkspaceIdentity&) = default;
};

struct WorkspaceDocument {
  static constexpr std::string_view KIND = "workspace";
  static constexpr uint32_t CURRENT = 7;    // older files are migrated
  static constexpr uint32_t SUPPORTED = 8;  // newer files are read-only
  static constexpr uint32_t WITH_MACHINES = 8;

  uint32_t schema_version = CURRENT;
  WorkspaceIdentity workspace;
  std::optional<RemoteBinding> remote_binding;  // present: a remote canvas
  std::vector<HostBinding> hosts;               // written only when not empty
  StoredViewport viewport;
  std::vector<StoredNode> nodes;
  std::vector<StoredConnection> connections;
  std::vector<StoredGroup> groups;
  SavedViews saved_views;
  // Every node id below this one may have been handed out in this document.
  // Terminals, bridge peers and usage records are keyed by node id, so an id
  // is never given again after its node was deleted, not even after a reload.
  // Written only when not 0.
  uint64_t next_node_id = 0;

  // The file's parsed text read straight into a document, for the versioned
  // load (which falls back to the generic value when this refuses).
  static std::optional<WorkspaceDocument> decode_parsed(const json::Document& text);

  // A new canvas: no machines, nodes, connections or groups, the camera at
  // (0, 0) with zoom 1. A remote canvas gets the binding of its address.
  static WorkspaceDocument make(WorkspaceIdentity identity, std::optional<RemoteBinding> remote = std::nullopt);

  bool is_remote() const { return remote_binding.has_value(); }
  // The version written: see the top of this file.
  uint32_t version_to_write() const;

  // A node id never used in this document, and records it as used.
  NodeId allocate_node_id();

  // The node with this id (the first, should a file repeat one).
  const StoredNode* find_node(NodeId id) const;
  StoredNode* find_node(NodeId id);

  friend bool operator==(const WorkspaceDocument&, const WorkspaceDocument&) = default;
};

// The file form: pretty JSON, no final line feed (savers add one).
std::string encode_file(const WorkspaceDocument& document);
// What an open canvas hands the document writer: the file form and one
// line feed.
std::string file_bytes(const WorkspaceDocument& document);
// The value form, keys in file order.
json::Tree to_value(const WorkspaceDocument& document);
// Reads either form's value; errors name what was wrong ("missing field
// `workspace`", "invalid type: ..., expected struct WorkspaceIdentity").
std::expected<WorkspaceDocument, json::Error> from_value(const json::Tree& value);
// Reads the file form's text: parsed into a value first, so a key repeated
// in one object keeps its last value.
std::expected<WorkspaceDocument, json::Error> from_text(std::string_view text);

// Loads a canvas file through the versioned load (store/versioned.h): nothing
// when there is no file; `newer` set when it must not be saved over.
store::versioned::LoadResult<WorkspaceDocument> load(const std::filesystem::path& path);

// For a document arriving from outside this desktop (another desktop's copy
// kept on a host): every node carrying a launch risk is marked
// confirm_launch. Returns how many were marked.
size_t mark_foreign(WorkspaceDocument& document);

}  // namespace model::workspace

namespace model {
using workspace::WorkspaceDocument;
using workspace::WorkspaceIdentity;
}  // namespace model

template <>
struct json::Describe<model::workspace::WorkspaceIdentity> {
  using T = model::workspace::WorkspaceIdentity;
  static constexpr auto record =
      json::record<T>("WorkspaceIdentity", json::field("id", &T::id), json::field("name", &T::name),
                      json::field("project_root", &T::project_root))
          .with_exact_array_form();
};

template <>
struct json::Describe<model::workspace::WorkspaceDocument> {
  using T = model::workspace::WorkspaceDocument;
  static constexpr auto record =
      json::record<T>(
          "WorkspaceDocument", json::field("schema_version", &T::schema_version),
          json::field("workspace", &T::workspace), json::field("remote_binding", &T::remote_binding, json::Default),
          json::field("hosts", &T::hosts, json::Default | json::OmitEmpty),
          json::field("viewport", &T::viewport, json::Default), json::field("nodes", &T::nodes, json::Default),
          json::field("connections", &T::connections, json::Default), json::field("groups", &T::groups, json::Default),
          json::field("saved_views", &T::saved_views, json::Default),
          json::field("next_node_id", &T::next_node_id, json::Default | json::OmitDefault))
          .with_array_form();
};

// Read as described; written with the schema version chosen for writing, so
// that every writer (file, value, a host request) applies the same rule.
template <>
struct json::Codec<model::workspace::WorkspaceDocument> {
  using T = model::workspace::WorkspaceDocument;
  static constexpr bool may_fail = false;
  static const detail::RecordInfo& info() { return detail::RecordTable<T>::info; }
  static std::string expecting() { return detail::record_expecting(info()); }
  static void read(Reader& r, NodeId id, T& out) { detail::read_record(r, id, &out, info()); }
  static void write(Writer& w, const T& document);
};
