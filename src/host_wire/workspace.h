/*
 * Defines the messages for loading and saving a workspace document, with their JSON descriptions
 * and the declarations of the id check. A Load is answered by a Loaded, and a Save by a
 * SaveOutcome that is either Saved or Conflict. The revision ties them together: one received in
 * an answer can be sent back as a later save's base_revision.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "host_wire/json_value.h"
#include "platform/json/json.h"

// Host-kept workspace copies: one canvas document per workspace id with a
// revision that counts the accepted saves.
namespace host_wire::workspace {

struct Load {
  std::string workspace_id;
  friend bool operator==(const Load&, const Load&) = default;
};

// An absent document is distinct from one whose value is null.
struct Loaded {
  uint64_t revision = 0;
  std::optional<JsonValue> document;
  friend bool operator==(const Loaded&, const Loaded&) = default;
};

// base_revision is optional, so a save without one differs from a save based on revision 0.
struct Save {
  std::string workspace_id;
  JsonValue document;  // null is a value here, not absence
  std::optional<uint64_t> base_revision;
  friend bool operator==(const Save&, const Save&) = default;
};

namespace outcome {
struct Saved {
  uint64_t revision = 0;
  friend bool operator==(const Saved&, const Saved&) = default;
};
// Carries what a Loaded carries, so the sender learns the revision and document it collided with
// from this answer.
struct Conflict {
  uint64_t revision = 0;
  std::optional<JsonValue> document;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
}  // namespace outcome

// A type of its own rather than an alias, so the JSON description attaches to it and not to the
// bare variant. The inherited constructors let either outcome convert to it.
struct SaveOutcome : std::variant<outcome::Saved, outcome::Conflict> {
  using variant::variant;
};

// 1 to 128 characters, each an ASCII letter, digit, "-" or "_".
bool valid_workspace_id(std::string_view id);

// "not a workspace id: " and the id as a quoted JSON string.
std::string not_a_workspace_id(std::string_view id);

}  // namespace host_wire::workspace

template <>
struct json::Describe<host_wire::workspace::Load> {
  using T = host_wire::workspace::Load;
  static constexpr auto record = json::record<T>("Load", json::field("workspace_id", &T::workspace_id));
};
template <>
struct json::Describe<host_wire::workspace::Loaded> {
  using T = host_wire::workspace::Loaded;
  static constexpr auto record =
      json::record<T>("Loaded", json::field("revision", &T::revision), json::field("document", &T::document));
};
template <>
struct json::Describe<host_wire::workspace::Save> {
  using T = host_wire::workspace::Save;
  static constexpr auto record =
      json::record<T>("Save", json::field("workspace_id", &T::workspace_id), json::field("document", &T::document),
                      json::field("base_revision", &T::base_revision));
};
template <>
struct json::Describe<host_wire::workspace::outcome::Saved> {
  using T = host_wire::workspace::outcome::Saved;
  static constexpr auto record = json::record<T>("Saved", json::field("revision", &T::revision));
};
template <>
struct json::Describe<host_wire::workspace::outcome::Conflict> {
  using T = host_wire::workspace::outcome::Conflict;
  static constexpr auto record =
      json::record<T>("Conflict", json::field("revision", &T::revision), json::field("document", &T::document));
};

template <>
struct json::Describe<host_wire::workspace::SaveOutcome> {
  // The tag sits in the same object as the fields of the outcome, as in
  // {"outcome":"saved","revision":3}. No outcome may therefore have a field named outcome.
  static constexpr auto tagged = json::internally_tagged<host_wire::workspace::SaveOutcome>(
      "SaveOutcome", "outcome", json::alt<host_wire::workspace::outcome::Saved>("saved"),
      json::alt<host_wire::workspace::outcome::Conflict>("conflict"));
};
