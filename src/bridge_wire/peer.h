#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

// Whom an agent can reach: agent peers with their addresses, and portals.
namespace bridge_wire {

// Where a peer's terminal lives.
struct PeerAddress {
  std::string workspace;
  std::string canvas;
  std::string layer;  // "base" for the base layer
  uint64_t node_id = 0;

  // "korvale://<workspace>/<canvas>/<layer>/terminal-<node_id>", for people
  // to read; never parsed back.
  std::string canonical() const;

  friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
};

// The words the bridge gives every peer, in this order.
inline constexpr std::string_view kPeerCapabilities[] = {"receive_tasks", "return_results", "read_notes",
                                                         "update_notes", "task_links"};

struct PeerSummary {
  std::string id;  // "terminal-<node id>"
  std::string display_name;
  std::optional<std::string> role;   // written as null when absent
  std::optional<std::string> agent;  // preset name, e.g. "claude_code"; null when none
  bool orchestrator = false;
  std::optional<PeerAddress> task_address;  // written as null when absent
  std::vector<std::string> capabilities;
  // Only for a peer on another machine; left out when absent.
  std::optional<std::string> host;  // "local" is the home machine
  std::optional<bool> reachable;
  std::optional<std::string> waiting;
  friend bool operator==(const PeerSummary&, const PeerSummary&) = default;
};

struct ConnectedPortalSummary {
  std::string id;  // "portal-<node id>"
  std::string name;
  std::string url;  // empty when the portal has none
  friend bool operator==(const ConnectedPortalSummary&, const ConnectedPortalSummary&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::PeerAddress> {
  using T = bridge_wire::PeerAddress;
  static constexpr auto record =
      json::record<T>("PeerAddress", json::field("workspace", &T::workspace), json::field("canvas", &T::canvas),
                      json::field("layer", &T::layer), json::field("node_id", &T::node_id))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::PeerSummary> {
  using T = bridge_wire::PeerSummary;
  static constexpr auto record =
      json::record<T>("PeerSummary", json::field("id", &T::id),
                      json::field("display_name", &T::display_name, json::Default), json::field("role", &T::role),
                      json::field("agent", &T::agent), json::field("orchestrator", &T::orchestrator, json::Default),
                      json::field("task_address", &T::task_address), json::field("capabilities", &T::capabilities),
                      json::field("host", &T::host, json::OmitAbsent),
                      json::field("reachable", &T::reachable, json::OmitAbsent),
                      json::field("waiting", &T::waiting, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::ConnectedPortalSummary> {
  using T = bridge_wire::ConnectedPortalSummary;
  static constexpr auto record = json::record<T>("ConnectedPortalSummary", json::field("id", &T::id),
                                                 json::field("name", &T::name), json::field("url", &T::url))
                                     .with_array_form();
};
