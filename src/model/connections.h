#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_wire/bridge.h"
#include "model/ids.h"
#include "platform/json/json.h"

// The lists of a canvas that relate nodes: connections (who may talk to
// whom) and groups (a titled frame around nodes). Read and written as they
// stand; the rules the canvas core keeps (distinct existing ends, one
// connection per pair, a kind that fits the ends, groups of two or more
// disjoint members) are reported by validation, never repaired here.
namespace model::workspace {

// What a connection grants: "peer" (terminal to terminal), "context"
// (terminal and a note or file node), "portal" (terminal and a portal). The
// same type travels in the edges of the bridge topology.
using ConnectionKind = host_wire::bridge::ConnectionKind;

struct StoredConnection {
  uint64_t id = 0;
  NodeId source;
  NodeId target;
  ConnectionKind kind = ConnectionKind::Peer;
  friend bool operator==(const StoredConnection&, const StoredConnection&) = default;
};

struct StoredGroup {
  uint64_t id = 0;
  std::string title;
  std::vector<NodeId> members;
  friend bool operator==(const StoredGroup&, const StoredGroup&) = default;
};

}  // namespace model::workspace

namespace model {
using workspace::ConnectionKind;
using workspace::StoredConnection;
using workspace::StoredGroup;
}  // namespace model

template <>
struct json::Describe<model::workspace::StoredConnection> {
  using T = model::workspace::StoredConnection;
  static constexpr auto record =
      json::record<T>("StoredConnection", json::field("id", &T::id), json::field("source", &T::source),
                      json::field("target", &T::target), json::field("kind", &T::kind))
          .with_exact_array_form();
};

template <>
struct json::Describe<model::workspace::StoredGroup> {
  using T = model::workspace::StoredGroup;
  static constexpr auto record = json::record<T>("StoredGroup", json::field("id", &T::id),
                                                 json::field("title", &T::title), json::field("members", &T::members))
                                     .with_exact_array_form();
};
