/*
 * Defines the requests to change a canvas and the answers to them, together with their JSON forms.
 * A request wraps one intent with an id, a layer and a requester; an answer is one of several
 * outcomes, with a refusal among them. Both sets are variants, and on the wire a tag names the
 * alternative held. The descriptions in the second half bind each struct to its wire names, so a
 * member added above also needs a field below to be carried.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_wire/bridge.h"
#include "platform/json/json.h"

// Canvas intents: changes of a canvas that an agent asks for through its
// bridge, which only the desktop can carry out, and their outcomes.
namespace host_wire::canvas {

// A portal's size in pixels, written as [width, height].
struct PortalSize {
  // Zero is accepted: neither this type nor its codec sets a lower bound.
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PortalSize&, const PortalSize&) = default;
};

namespace intent {
// As the first alternative of CanvasIntent, this is what a default-constructed intent holds, with
// empty strings and no role.
struct Recruit {
  std::string name;
  std::string preset;
  std::optional<std::string> role;
  friend bool operator==(const Recruit&, const Recruit&) = default;
};
// The node number alone does not say which canvas is meant; the layer stands in the IntentRequest
// around it.
struct Dismiss {
  uint64_t node = 0;
  friend bool operator==(const Dismiss&, const Dismiss&) = default;
};
// Equality respects the order of the ends: 1 to 2 and 2 to 1 compare as different.
struct Connect {
  uint64_t a = 0;
  uint64_t b = 0;
  friend bool operator==(const Connect&, const Connect&) = default;
};
// Absent content and empty content are different values and compare unequal.
struct NoteCreate {
  std::string name;
  std::optional<std::string> content;
  friend bool operator==(const NoteCreate&, const NoteCreate&) = default;
};
// An absent size is not the same as a size of 0 by 0: the optional keeps "none given" apart from
// any pair of numbers.
struct PortalCreate {
  std::string name;
  std::string url;
  std::optional<PortalSize> size;
  friend bool operator==(const PortalCreate&, const PortalCreate&) = default;
};
// An absent machine differs from an empty name, and only the absent one is left out when written.
struct GitSync {
  std::optional<std::string> machine;
  friend bool operator==(const GitSync&, const GitSync&) = default;
};
}  // namespace intent

// The inherited constructors let an alternative convert directly, so an intent::Dismiss can be
// passed where a CanvasIntent is wanted. The order of the alternatives sets their index and the
// default; the wire goes by tag names, not by this order.
struct CanvasIntent : std::variant<intent::Recruit, intent::Dismiss, intent::Connect, intent::NoteCreate,
                                   intent::PortalCreate, intent::GitSync> {
  using variant::variant;
};

// None of the outcomes repeats the id, so whoever carries an outcome must keep track of the
// request it answers.
struct IntentRequest {
  std::string id;
  bridge::LayerKey layer;
  uint64_t requester = 0;
  CanvasIntent intent;
  friend bool operator==(const IntentRequest&, const IntentRequest&) = default;
};

namespace outcome {
// Has the same members as Dismissed, NoteCreated and PortalCreated. They stay separate types so
// that the variant, and through it the tag, can tell them apart.
struct Recruited {
  uint64_t node = 0;
  std::string name;
  friend bool operator==(const Recruited&, const Recruited&) = default;
};
struct Dismissed {
  uint64_t node = 0;
  std::string name;
  friend bool operator==(const Dismissed&, const Dismissed&) = default;
};
// Gives the two ends as text, where the Connect intent gives them as numbers.
struct Connected {
  std::string from;
  std::string to;
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct NoteCreated {
  uint64_t node = 0;
  std::string name;
  friend bool operator==(const NoteCreated&, const NoteCreated&) = default;
};
struct PortalCreated {
  uint64_t node = 0;
  std::string name;
  friend bool operator==(const PortalCreated&, const PortalCreated&) = default;
};
// The order of the lines counts in comparisons, and an empty list is a valid value.
struct Synced {
  std::vector<std::string> lines;
  friend bool operator==(const Synced&, const Synced&) = default;
};
// The one alternative that stands for failure. It carries text only, with no code to branch on.
struct Refused {
  std::string message;
  friend bool operator==(const Refused&, const Refused&) = default;
};
}  // namespace outcome

// A default-constructed outcome holds Recruited with node 0, which reads as a success, so assign
// the real outcome before using it.
struct IntentOutcome : std::variant<outcome::Recruited, outcome::Dismissed, outcome::Connected, outcome::NoteCreated,
                                    outcome::PortalCreated, outcome::Synced, outcome::Refused> {
  using variant::variant;
};

}  // namespace host_wire::canvas

// Written by hand because the size travels as a bare pair, not as an object with named members:
// width 800 and height 600 become [800,600]. An object is refused as the wrong type.
template <>
struct json::Codec<host_wire::canvas::PortalSize> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a tuple of size 2"; }
  static void read(Reader& r, NodeId id, host_wire::canvas::PortalSize& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Array) r.invalid_type(id, expecting());
    // Checked before the children are visited, so that both of them exist below. One or three
    // numbers are refused alike.
    if (n.count != 2) r.fail(id, fmt::format("invalid length {}, expected a tuple of size 2", n.count));
    const NodeId width = r.doc().first_child(id);
    // The range check of each number is left to the uint32_t codec.
    Codec<uint32_t>::read(r, width, out.width);
    Codec<uint32_t>::read(r, r.node(width).next, out.height);
  }
  static void write(Writer& w, const host_wire::canvas::PortalSize& v) {
    w.begin_array();
    // Width must go first, since read tells the two numbers apart by position alone.
    w.integer(static_cast<uint64_t>(v.width));
    w.integer(static_cast<uint64_t>(v.height));
    w.end_array();
  }
};

// The quoted names are the wire format. A member can be renamed freely as long as its string stays
// the same.
template <>
struct json::Describe<host_wire::canvas::intent::Recruit> {
  using T = host_wire::canvas::intent::Recruit;
  static constexpr auto record = json::record<T>("Recruit", json::field("name", &T::name),
                                                 json::field("preset", &T::preset), json::field("role", &T::role));
};
template <>
struct json::Describe<host_wire::canvas::intent::Dismiss> {
  using T = host_wire::canvas::intent::Dismiss;
  static constexpr auto record = json::record<T>("Dismiss", json::field("node", &T::node));
};
template <>
struct json::Describe<host_wire::canvas::intent::Connect> {
  using T = host_wire::canvas::intent::Connect;
  static constexpr auto record = json::record<T>("Connect", json::field("a", &T::a), json::field("b", &T::b));
};
template <>
struct json::Describe<host_wire::canvas::intent::NoteCreate> {
  using T = host_wire::canvas::intent::NoteCreate;
  static constexpr auto record =
      json::record<T>("NoteCreate", json::field("name", &T::name), json::field("content", &T::content));
};
// Only size is flagged Default, so a portal may be asked for without one; name and url have no
// such flag.
template <>
struct json::Describe<host_wire::canvas::intent::PortalCreate> {
  using T = host_wire::canvas::intent::PortalCreate;
  static constexpr auto record =
      json::record<T>("PortalCreate", json::field("name", &T::name), json::field("url", &T::url),
                      json::field("size", &T::size, json::Default));
};
// A git sync without a machine is written with its tag alone.
template <>
struct json::Describe<host_wire::canvas::intent::GitSync> {
  using T = host_wire::canvas::intent::GitSync;
  static constexpr auto record =
      json::record<T>("GitSync", json::field("machine", &T::machine, json::Default | json::OmitAbsent));
};

// The tag sits beside the alternative's own fields: Dismiss with node 7 is
// {"intent":"dismiss","node":7}. No alternative may therefore have a field called "intent". A new
// alternative needs an entry here as well as in the variant.
template <>
struct json::Describe<host_wire::canvas::CanvasIntent> {
  static constexpr auto tagged = json::internally_tagged<host_wire::canvas::CanvasIntent>(
                                     "CanvasIntent", "intent", json::alt<host_wire::canvas::intent::Recruit>("recruit"),
                                     json::alt<host_wire::canvas::intent::Dismiss>("dismiss"),
                                     json::alt<host_wire::canvas::intent::Connect>("connect"),
                                     json::alt<host_wire::canvas::intent::NoteCreate>("note_create"),
                                     json::alt<host_wire::canvas::intent::PortalCreate>("portal_create"),
                                     json::alt<host_wire::canvas::intent::GitSync>("git_sync"))
                                     .with_array_form();
};

// The field "intent" holds an object whose tag has the same name, so the word appears at two
// levels: "intent":{"intent":"dismiss","node":7}. In the array form position replaces the names,
// so reordering these fields changes the format.
template <>
struct json::Describe<host_wire::canvas::IntentRequest> {
  using T = host_wire::canvas::IntentRequest;
  static constexpr auto record =
      json::record<T>("IntentRequest", json::field("id", &T::id), json::field("layer", &T::layer),
                      json::field("requester", &T::requester), json::field("intent", &T::intent))
          .with_array_form();
};

// This and the next three descriptions list the same two fields; on the wire only the outcome tag
// separates them.
template <>
struct json::Describe<host_wire::canvas::outcome::Recruited> {
  using T = host_wire::canvas::outcome::Recruited;
  static constexpr auto record =
      json::record<T>("Recruited", json::field("node", &T::node), json::field("name", &T::name));
};
template <>
struct json::Describe<host_wire::canvas::outcome::Dismissed> {
  using T = host_wire::canvas::outcome::Dismissed;
  static constexpr auto record =
      json::record<T>("Dismissed", json::field("node", &T::node), json::field("name", &T::name));
};
template <>
struct json::Describe<host_wire::canvas::outcome::NoteCreated> {
  using T = host_wire::canvas::outcome::NoteCreated;
  static constexpr auto record =
      json::record<T>("NoteCreated", json::field("node", &T::node), json::field("name", &T::name));
};
template <>
struct json::Describe<host_wire::canvas::outcome::PortalCreated> {
  using T = host_wire::canvas::outcome::PortalCreated;
  static constexpr auto record =
      json::record<T>("PortalCreated", json::field("node", &T::node), json::field("name", &T::name));
};

template <>
struct json::Describe<host_wire::canvas::outcome::Connected> {
  using T = host_wire::canvas::outcome::Connected;
  static constexpr auto record = json::record<T>("Connected", json::field("from", &T::from), json::field("to", &T::to));
};
// Lines has no Default flag, so nothing here marks it as one that may be left out.
template <>
struct json::Describe<host_wire::canvas::outcome::Synced> {
  using T = host_wire::canvas::outcome::Synced;
  static constexpr auto record = json::record<T>("Synced", json::field("lines", &T::lines));
};
template <>
struct json::Describe<host_wire::canvas::outcome::Refused> {
  using T = host_wire::canvas::outcome::Refused;
  static constexpr auto record = json::record<T>("Refused", json::field("message", &T::message));
};

// Works as for CanvasIntent, with "outcome" as the tag: a refusal is
// {"outcome":"refused","message":"..."}. That name is likewise barred as a field of any
// alternative.
template <>
struct json::Describe<host_wire::canvas::IntentOutcome> {
  static constexpr auto tagged =
      json::internally_tagged<host_wire::canvas::IntentOutcome>(
          "IntentOutcome", "outcome", json::alt<host_wire::canvas::outcome::Recruited>("recruited"),
          json::alt<host_wire::canvas::outcome::Dismissed>("dismissed"),
          json::alt<host_wire::canvas::outcome::Connected>("connected"),
          json::alt<host_wire::canvas::outcome::NoteCreated>("note_created"),
          json::alt<host_wire::canvas::outcome::PortalCreated>("portal_created"),
          json::alt<host_wire::canvas::outcome::Synced>("synced"),
          json::alt<host_wire::canvas::outcome::Refused>("refused"))
          .with_array_form();
};
