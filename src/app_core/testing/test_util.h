/*
 * Builds workspace documents in memory from short calls, so that a test can write a canvas as one
 * expression. The node builders feed canvas(), and wire() joins nodes by the same plain numbers
 * they were given as ids. refusal() turns a command's outcome into text a test can compare, with
 * success as the empty string.
 */
#pragma once

// Small canvases for the application core's tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_core/canvas/core.h"
#include "model/workspace_document.h"

namespace app_core::fixture {

inline model::StoredNode node(uint64_t id, model::NodeKind kind, std::string title, float x = 0, float y = 0,
                              float width = 480, float height = 432) {
  model::StoredNode n;
  n.id = model::NodeId{id};
  n.kind = kind;
  n.title = std::move(title);
  n.x = x;
  n.y = y;
  n.width = width;
  n.height = height;
  // Stacking follows the id: node 3 lies above node 2 wherever each stands in the list, so a test
  // that needs another order sets z_index itself.
  n.z_index = static_cast<int64_t>(id);
  return n;
}

inline model::StoredNode terminal(uint64_t id, std::string title, float x = 0, float y = 0, float width = 480,
                                  float height = 432) {
  return node(id, model::NodeKind::Terminal, std::move(title), x, y, width, height);
}

inline model::StoredNode note(uint64_t id, std::string title, float x = 0, float y = 0, float width = 360,
                              float height = 456) {
  return node(id, model::NodeKind::MarkdownNote, std::move(title), x, y, width, height);
}

// The three lists replace whatever make() put there, and nothing is checked: ids may repeat and a
// wire may name a node that is absent. Node order is kept, which matters to code that takes the
// first match in document order.
inline model::WorkspaceDocument canvas(std::vector<model::StoredNode> nodes = {},
                                       std::vector<model::StoredConnection> connections = {},
                                       std::vector<model::StoredGroup> groups = {}) {
  model::WorkspaceDocument doc = model::WorkspaceDocument::make({"w1", "Web", "/home/me/web"});
  doc.nodes = std::move(nodes);
  doc.connections = std::move(connections);
  doc.groups = std::move(groups);
  return doc;
}

inline model::StoredConnection wire(uint64_t id, uint64_t source, uint64_t target,
                                    model::ConnectionKind kind = model::ConnectionKind::Peer) {
  return model::StoredConnection{id, model::NodeId{source}, model::NodeId{target}, kind};
}

inline model::NodeId id(uint64_t value) { return model::NodeId{value}; }

// Keeps the order and any duplicates of the values.
inline std::vector<model::NodeId> ids(std::initializer_list<uint64_t> values) {
  std::vector<model::NodeId> out;
  for (uint64_t v : values) out.push_back(model::NodeId{v});
  return out;
}

// The command's refusal text, or "" when it succeeded.
inline std::string refusal(const Outcome& outcome) { return outcome ? std::string() : outcome.error().to_string(); }

}  // namespace app_core::fixture
