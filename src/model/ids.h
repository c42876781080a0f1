#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/json/json.h"

// The identifiers of the canvas model: a node within its canvas, a workspace
// in the sidebar registry, a canvas within its workspace; the peer id of a
// terminal node; and the last stage of the canvas's reading order.
namespace model::ids {

// One node of one canvas. 0 is a valid id. Ids are unique within a canvas
// document, not across canvases; they are handed out by the canvas core
// (WorkspaceDocument::allocate_node_id), never reused within a document.
struct NodeId {
  uint64_t value = 0;

  friend bool operator==(NodeId, NodeId) = default;
  friend auto operator<=>(NodeId, NodeId) = default;
};

// Plain decimal: "0", "18446744073709551615".
std::string to_string(NodeId id);

// A workspace of the registry. Ids this build makes are version 4 UUIDs;
// ids read from documents are taken as they stand.
struct WorkspaceId {
  std::string value;

  // A fresh random version 4 UUID, 36 lower-case characters 8-4-4-4-12.
  static WorkspaceId new_random();

  friend bool operator==(const WorkspaceId&, const WorkspaceId&) = default;
  friend auto operator<=>(const WorkspaceId&, const WorkspaceId&) = default;
};

// A canvas within its workspace ("main", "canvas-2", ...).
struct CanvasId {
  std::string value;

  friend bool operator==(const CanvasId&, const CanvasId&) = default;
  friend auto operator<=>(const CanvasId&, const CanvasId&) = default;
};

// sys::random_uuid in groups, for ids that cannot wait: a failing random
// source ends the process.
std::string random_uuid();

// Whether an id may name a file of its own in the state folder: 1 to 128
// ASCII letters, digits, "-" or "_" (the host wire's rule for workspace
// ids). Every id this build makes is one.
bool is_plain_id(std::string_view id);

// A terminal node's peer id: the canvas view's peer prefix, ":" and the node
// id in decimal.
std::string peer_id(std::string_view peer_prefix, NodeId node);

// One node of a row handed to the reading order: its top-left corner.
struct ReadingEntry {
  float y = 0;
  float x = 0;
  NodeId id;
};

// The last stage of the reading order: rows in the order given (top to
// bottom), each row sorted by x under the IEEE total order of floats
// (stable: equal x keep their order in the row).
std::vector<NodeId> reading_order(std::span<const std::vector<ReadingEntry>> rows);

}  // namespace model::ids

namespace model {
using ids::CanvasId;
using ids::NodeId;
using ids::WorkspaceId;
}  // namespace model

template <>
struct std::hash<model::ids::NodeId> {
  size_t operator()(model::ids::NodeId id) const noexcept { return std::hash<uint64_t>{}(id.value); }
};

template <>
struct fmt::formatter<model::ids::NodeId> : fmt::formatter<uint64_t> {
  auto format(model::ids::NodeId id, fmt::format_context& ctx) const {
    return fmt::formatter<uint64_t>::format(id.value, ctx);
  }
};

// A node id is a bare JSON integer; workspace and canvas ids bare strings.
template <>
struct json::Describe<model::ids::NodeId> {
  static constexpr auto transparent = &model::ids::NodeId::value;
};
template <>
struct json::Describe<model::ids::WorkspaceId> {
  static constexpr auto transparent = &model::ids::WorkspaceId::value;
};
template <>
struct json::Describe<model::ids::CanvasId> {
  static constexpr auto transparent = &model::ids::CanvasId::value;
};
