#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge_wire/command.h"
#include "bridge_wire/response.h"
#include "bridge_wire/task.h"
#include "bridge_wire/task_result.h"
#include "host_wire/json_value.h"
#include "platform/json/json.h"

// A canvas layer's bridge as the host wire sees it: the layer key, the
// topology the desktop pushes, the peers in it, and the items that cross
// between machines.
namespace host_wire::bridge {

// Names one layer of one canvas. Equal only when all three strings are.
struct LayerKey {
  std::string workspace;
  std::string canvas;
  std::string layer;
  friend bool operator==(const LayerKey&, const LayerKey&) = default;
  friend auto operator<=>(const LayerKey&, const LayerKey&) = default;
};

enum class ConnectionKind {
  Peer,
  Context,
  Portal
};
enum class PortalProfile {
  Portal,
  Workspace,
  Global
};

struct AgentPeer {
  uint64_t node_id = 0;
  std::string display_name;
  std::optional<std::string> role;
  std::optional<std::string> agent;
  bool orchestrator = false;
  std::optional<std::string> host;
  friend bool operator==(const AgentPeer&, const AgentPeer&) = default;
};

struct NotePeer {
  uint64_t node_id = 0;
  std::string title;
  bool locked = false;
  std::optional<std::string> path;
  std::optional<std::string> host;
  friend bool operator==(const NotePeer&, const NotePeer&) = default;
};

struct PortalPeer {
  uint64_t node_id = 0;
  std::string name;
  std::string url;
  std::optional<PortalProfile> profile;
  friend bool operator==(const PortalPeer&, const PortalPeer&) = default;
};

struct Edge {
  uint64_t a = 0;
  uint64_t b = 0;
  ConnectionKind kind = ConnectionKind::Peer;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// Who may talk to whom on one canvas layer. Equal when every member is,
// lists element by element in order.
struct Topology {
  LayerKey layer;
  std::vector<AgentPeer> agents;
  std::vector<NotePeer> notes;
  std::vector<PortalPeer> portals;
  std::vector<Edge> edges;
  bool forbid_raw_input = false;
  uint64_t revision = 0;
  friend bool operator==(const Topology&, const Topology&) = default;
};

// The stored form of a topology: two-space indented JSON.
std::string write_pretty(const Topology& topology);

// The text name of a layer: "workspace:canvas", with "@layer" after it for
// any layer but exactly "base".
std::string layer_prefix(const LayerKey& key);

struct TerminalPeer {
  std::string_view head;
  std::string_view middle;
  uint64_t number = 0;
};

// Splits "head:middle:number" at its last two colons; the number is
// decimal (an optional "+", digits, at most 2^64 - 1); head and middle
// must not be empty.
std::optional<TerminalPeer> parse_terminal_peer(std::string_view text);

struct LayerPeer {
  LayerKey layer;
  uint64_t node = 0;
  friend bool operator==(const LayerPeer&, const LayerPeer&) = default;
};

// Reads a peer address (layer prefix, ":", node id) back into its layer and
// node; the middle part splits at its first "@" into canvas and layer.
std::optional<LayerPeer> parse_layer_peer(std::string_view address);

// Reads a layer prefix (what layer_prefix writes) back into its layer, with
// node 0: the same rules as a peer address, so a prefix reads exactly when
// a peer address made from it does.
std::optional<LayerPeer> parse_layer_prefix(std::string_view prefix);

// ---- items that cross machines ------------------------------------------------

namespace forwarded {
struct Task {
  bridge_wire::TaskDelivery delivery;
  std::optional<uint32_t> round_limit;
  friend bool operator==(const Task&, const Task&) = default;
};
struct Result {
  bridge_wire::TaskResult result;
  friend bool operator==(const Result&, const Result&) = default;
};
struct Request {
  uint64_t requester = 0;
  bridge_wire::WireCommand command;
  friend bool operator==(const Request&, const Request&) = default;
};
struct Reply {
  std::string request;
  bridge_wire::WireResponse response;
  friend bool operator==(const Reply&, const Reply&) = default;
};
}  // namespace forwarded

struct Forwarded : std::variant<forwarded::Task, forwarded::Result, forwarded::Request, forwarded::Reply> {
  using variant::variant;
};

struct OutboxItem {
  std::string id;
  std::string to_host;
  uint64_t revision = 0;
  Forwarded body;
  friend bool operator==(const OutboxItem&, const OutboxItem&) = default;
};

namespace outcome {
struct Accepted {
  bool duplicate = false;
  friend bool operator==(const Accepted&, const Accepted&) = default;
};
struct Retry {
  std::string reason;
  // The item is for another machine of the same name (a second home of the
  // canvas): whoever carries it keeps offering it, never giving it up, and
  // nothing behind it waits for it.
  bool elsewhere = false;
  friend bool operator==(const Retry&, const Retry&) = default;
};
struct Rejected {
  std::string reason;
  friend bool operator==(const Rejected&, const Rejected&) = default;
};
}  // namespace outcome

struct ForwardOutcome : std::variant<outcome::Accepted, outcome::Retry, outcome::Rejected> {
  using variant::variant;
};

struct QueuedTask {
  std::string id;
  uint64_t sender = 0;
  uint64_t recipient = 0;
  uint64_t created_at_ms = 0;
  std::optional<std::string> held;
  // Carried to the machine of its recipient, which has not answered yet:
  // no longer pending here (left out when false).
  bool carried = false;
  friend bool operator==(const QueuedTask&, const QueuedTask&) = default;
};

}  // namespace host_wire::bridge

template <>
struct json::Describe<host_wire::bridge::LayerKey> {
  using T = host_wire::bridge::LayerKey;
  static constexpr auto record = json::record<T>("LayerKey", json::field("workspace", &T::workspace),
                                                 json::field("canvas", &T::canvas), json::field("layer", &T::layer))
                                     .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::ConnectionKind> {
  static constexpr auto enumeration = json::enumeration<host_wire::bridge::ConnectionKind>(
      "ConnectionKind", {{host_wire::bridge::ConnectionKind::Peer, "peer"},
                         {host_wire::bridge::ConnectionKind::Context, "context"},
                         {host_wire::bridge::ConnectionKind::Portal, "portal"}});
};

template <>
struct json::Describe<host_wire::bridge::PortalProfile> {
  static constexpr auto enumeration = json::enumeration<host_wire::bridge::PortalProfile>(
      "PortalProfile", {{host_wire::bridge::PortalProfile::Portal, "portal"},
                        {host_wire::bridge::PortalProfile::Workspace, "workspace"},
                        {host_wire::bridge::PortalProfile::Global, "global"}});
};

// The peers' optional members are flagged Default: an array form may end
// before them, and they then read as absent.
template <>
struct json::Describe<host_wire::bridge::AgentPeer> {
  using T = host_wire::bridge::AgentPeer;
  static constexpr auto record =
      json::record<T>("AgentPeer", json::field("node_id", &T::node_id), json::field("display_name", &T::display_name),
                      json::field("role", &T::role, json::Default), json::field("agent", &T::agent, json::Default),
                      json::field("orchestrator", &T::orchestrator, json::Default),
                      json::field("host", &T::host, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::NotePeer> {
  using T = host_wire::bridge::NotePeer;
  static constexpr auto record =
      json::record<T>("NotePeer", json::field("node_id", &T::node_id), json::field("title", &T::title),
                      json::field("locked", &T::locked, json::Default), json::field("path", &T::path, json::Default),
                      json::field("host", &T::host, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::PortalPeer> {
  using T = host_wire::bridge::PortalPeer;
  static constexpr auto record =
      json::record<T>("PortalPeer", json::field("node_id", &T::node_id), json::field("name", &T::name),
                      json::field("url", &T::url), json::field("profile", &T::profile, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::Edge> {
  using T = host_wire::bridge::Edge;
  static constexpr auto record =
      json::record<T>("Edge", json::field("a", &T::a), json::field("b", &T::b), json::field("kind", &T::kind))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::Topology> {
  using T = host_wire::bridge::Topology;
  static constexpr auto record =
      json::record<T>("Topology", json::field("layer", &T::layer), json::field("agents", &T::agents, json::Default),
                      json::field("notes", &T::notes, json::Default),
                      json::field("portals", &T::portals, json::Default),
                      json::field("edges", &T::edges, json::Default),
                      json::field("forbid_raw_input", &T::forbid_raw_input, json::Default | json::OmitDefault),
                      json::field("revision", &T::revision, json::Default | json::OmitDefault))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::forwarded::Task> {
  using T = host_wire::bridge::forwarded::Task;
  static constexpr auto record = json::record<T>("Task", json::field("delivery", &T::delivery),
                                                 json::field("round_limit", &T::round_limit, json::Default));
};

template <>
struct json::Describe<host_wire::bridge::forwarded::Result> {
  using T = host_wire::bridge::forwarded::Result;
  static constexpr auto record = json::record<T>("Result", json::field("result", &T::result));
};

template <>
struct json::Describe<host_wire::bridge::forwarded::Request> {
  using T = host_wire::bridge::forwarded::Request;
  static constexpr auto record =
      json::record<T>("Request", json::field("requester", &T::requester), json::field("command", &T::command));
};

template <>
struct json::Describe<host_wire::bridge::forwarded::Reply> {
  using T = host_wire::bridge::forwarded::Reply;
  static constexpr auto record =
      json::record<T>("Reply", json::field("request", &T::request), json::field("response", &T::response));
};

template <>
struct json::Describe<host_wire::bridge::Forwarded> {
  static constexpr auto tagged = json::internally_tagged<host_wire::bridge::Forwarded>(
                                     "Forwarded", "kind", json::alt<host_wire::bridge::forwarded::Task>("task"),
                                     json::alt<host_wire::bridge::forwarded::Result>("result"),
                                     json::alt<host_wire::bridge::forwarded::Request>("request"),
                                     json::alt<host_wire::bridge::forwarded::Reply>("reply"))
                                     .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::OutboxItem> {
  using T = host_wire::bridge::OutboxItem;
  static constexpr auto record =
      json::record<T>("OutboxItem", json::field("id", &T::id), json::field("to_host", &T::to_host),
                      json::field("revision", &T::revision, json::Default), json::field("body", &T::body))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::outcome::Accepted> {
  using T = host_wire::bridge::outcome::Accepted;
  static constexpr auto record = json::record<T>("Accepted", json::field("duplicate", &T::duplicate, json::Default));
};

template <>
struct json::Describe<host_wire::bridge::outcome::Retry> {
  using T = host_wire::bridge::outcome::Retry;
  static constexpr auto record = json::record<T>("Retry", json::field("reason", &T::reason),
                                                 json::field("elsewhere", &T::elsewhere, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<host_wire::bridge::outcome::Rejected> {
  using T = host_wire::bridge::outcome::Rejected;
  static constexpr auto record = json::record<T>("Rejected", json::field("reason", &T::reason));
};

template <>
struct json::Describe<host_wire::bridge::ForwardOutcome> {
  static constexpr auto tagged =
      json::internally_tagged<host_wire::bridge::ForwardOutcome>(
          "ForwardOutcome", "outcome", json::alt<host_wire::bridge::outcome::Accepted>("accepted"),
          json::alt<host_wire::bridge::outcome::Retry>("retry"),
          json::alt<host_wire::bridge::outcome::Rejected>("rejected"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::bridge::QueuedTask> {
  using T = host_wire::bridge::QueuedTask;
  static constexpr auto record =
      json::record<T>("QueuedTask", json::field("id", &T::id), json::field("sender", &T::sender),
                      json::field("recipient", &T::recipient), json::field("created_at_ms", &T::created_at_ms),
                      json::field("held", &T::held), json::field("carried", &T::carried, json::Default | json::OmitDefault))
          .with_array_form();
};
