#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.h"

// The requests with which an orchestrator agent changes the canvas, and the
// records that answer them. Every field is written every time, an absent one
// as null. The array form of the request records holds every field (an
// absent one as null); none may be left off.
namespace bridge_wire {

struct RecruitSpec {
  std::string name;
  std::optional<std::string> preset;  // none: the requester's own program
  std::optional<std::string> role;
  std::optional<std::string> replace;  // refused by the bridge when given
  friend bool operator==(const RecruitSpec&, const RecruitSpec&) = default;
};

// A request to wire two nodes, and the report of a wire made.
struct ConnectSpec {
  std::string from;
  std::string to;
  friend bool operator==(const ConnectSpec&, const ConnectSpec&) = default;
};

struct NoteCreateSpec {
  std::string name;
  std::optional<std::string> content;  // taken unchanged; none: no text
  friend bool operator==(const NoteCreateSpec&, const NoteCreateSpec&) = default;
};

// A portal's size in pixels, written as [width, height].
struct PortalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PortalSize&, const PortalSize&) = default;
};

struct PortalCreateSpec {
  std::string url;
  std::optional<std::string> name;  // none: derived from the address
  std::optional<PortalSize> size;
  std::optional<std::string> simulator;  // device portals; refused by the bridge when given
  friend bool operator==(const PortalCreateSpec&, const PortalCreateSpec&) = default;
};

struct Recruited {
  std::string id;  // "terminal-<node id>"
  std::string name;
  bool replaced = false;
  friend bool operator==(const Recruited&, const Recruited&) = default;
};

// A node removed or created: "terminal-", "note-" or "portal-" and its number.
struct NamedRef {
  std::string id;
  std::string name;
  friend bool operator==(const NamedRef&, const NamedRef&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::RecruitSpec> {
  using T = bridge_wire::RecruitSpec;
  static constexpr auto record =
      json::record<T>("RecruitSpec", json::field("name", &T::name), json::field("preset", &T::preset),
                      json::field("role", &T::role), json::field("replace", &T::replace))
          .with_exact_array_form();
};
template <>
struct json::Describe<bridge_wire::ConnectSpec> {
  using T = bridge_wire::ConnectSpec;
  static constexpr auto record =
      json::record<T>("ConnectSpec", json::field("from", &T::from), json::field("to", &T::to)).with_array_form();
};

template <>
struct json::Describe<bridge_wire::NoteCreateSpec> {
  using T = bridge_wire::NoteCreateSpec;
  static constexpr auto record =
      json::record<T>("NoteCreateSpec", json::field("name", &T::name), json::field("content", &T::content))
          .with_exact_array_form();
};
template <>
struct json::Describe<bridge_wire::PortalSize> {
  using T = bridge_wire::PortalSize;
  static constexpr auto record =
      json::record<T>("PortalSize", json::field("width", &T::width), json::field("height", &T::height));
};

// Only the two-number array: [1280, 800].
template <>
struct json::Codec<bridge_wire::PortalSize> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "an array of length 2"; }
  static void read(json::Reader& r, json::NodeId id, bridge_wire::PortalSize& out) {
    const json::Node& n = r.node(id);
    if (n.kind != json::Kind::Array) r.invalid_type(id, expecting());
    if (n.count != 2) r.fail(id, "invalid length " + std::to_string(n.count) + ", expected an array of length 2");
    const json::NodeId first = r.doc().first_child(id);
    json::Codec<uint32_t>::read(r, first, out.width);
    json::Codec<uint32_t>::read(r, r.node(first).next, out.height);
  }
  static void write(json::Writer& w, const bridge_wire::PortalSize& v) {
    w.begin_array();
    w.integer(static_cast<uint64_t>(v.width));
    w.integer(static_cast<uint64_t>(v.height));
    w.end_array();
  }
};

template <>
struct json::Describe<bridge_wire::PortalCreateSpec> {
  using T = bridge_wire::PortalCreateSpec;
  static constexpr auto record =
      json::record<T>("PortalCreateSpec", json::field("url", &T::url), json::field("name", &T::name),
                      json::field("size", &T::size), json::field("simulator", &T::simulator))
          .with_exact_array_form();
};
template <>
struct json::Describe<bridge_wire::Recruited> {
  using T = bridge_wire::Recruited;
  static constexpr auto record = json::record<T>("Recruited", json::field("id", &T::id), json::field("name", &T::name),
                                                 json::field("replaced", &T::replaced))
                                     .with_array_form();
};

template <>
struct json::Describe<bridge_wire::NamedRef> {
  using T = bridge_wire::NamedRef;
  static constexpr auto record =
      json::record<T>("NamedRef", json::field("id", &T::id), json::field("name", &T::name)).with_array_form();
};
