#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/roles/rules.h"
#include "platform/json/describe.h"
#include "platform/json/error.h"

// Roles: what an agent is for, read from the user's "agent-roles.json",
// checked, and resolved to what a launch needs.
//
//   auto doc = agents::roles::parse(bytes);            // roles that pass check(), cleaned
//   auto name = agents::roles::canonical(" planner ", doc->roles);  // "Planner" when stored so
//   auto role = agents::roles::resolve(*name, doc->roles);          // name, instructions, rules
//
// Everything here is pure: callers pass copies of their lists.
namespace agents::roles {

struct AgentRole {
  std::string name;
  std::string instructions;
  std::optional<std::string> icon;   // carried unchanged, never checked here
  std::optional<std::string> color;  // carried unchanged, never checked here
  RoleRules rules;
  friend bool operator==(const AgentRole&, const AgentRole&) = default;
};

// Why a role cannot be kept as it is; text() says what to change.
class RoleError {
 public:
  enum class Kind : std::uint8_t {
    NoName,               // "Give the role a name."
    NameTooLong,          // "Keep the name to 40 characters or fewer."
    ControlInName,        // "The name cannot hold line breaks or control characters."
    BuiltIn,              // "{name} is a built-in role; choose another name."
    Taken,                // "There is already a role named {name}."
    InstructionsTooLong,  // "Keep the instructions within 32 KB."
  };

  explicit RoleError(Kind kind, std::string name = {}) : kind_(kind), name_(std::move(name)) {}

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const RoleError&, const RoleError&) = default;

 private:
  Kind kind_;
  std::string name_;  // BuiltIn, Taken: the trimmed name
};

// A role of the file that breaks a rule: kept as it was read, so that
// writing the file again loses nothing, and shown with why it is not used.
struct RefusedRole {
  AgentRole role;
  RoleError why;
  friend bool operator==(const RefusedRole&, const RefusedRole&) = default;
};

struct RolesDoc {
  std::uint32_t schema_version = 2;
  std::vector<AgentRole> roles;
  // Not part of the file's roles member order: written after `roles`.
  std::vector<RefusedRole> refused;
  friend bool operator==(const RolesDoc&, const RolesDoc&) = default;
};

// What a launch needs of a role.
struct ResolvedRole {
  std::string name;
  std::string instructions;
  RoleRules rules;
  friend bool operator==(const ResolvedRole&, const ResolvedRole&) = default;
};

inline constexpr size_t kMaxNameChars = 40;
inline constexpr size_t kMaxInstructionBytes = 32768;

// Reads the document, an object or the array [schema_version, roles]. Only
// a text that is not a RolesDoc (not JSON, the wrong shape, a role without a
// name, a member given twice) fails, with the reader's text and position; a
// role that breaks a rule is not used but kept, as read, in `refused`.
std::expected<RolesDoc, json::Error> parse(std::string_view bytes);

// The role with its name and instructions trimmed. `others` are the roles
// it must not share a name with.
std::expected<AgentRole, RoleError> check(const AgentRole& role, std::span<const AgentRole> others);

// Whether the name, trimmed and in any ASCII case, is "Builder" or "Reviewer".
bool is_built_in(std::string_view name);

// A built-in role by its exact name, else the first role of exactly this
// name, else the name alone with no text and rules off. Never fails.
ResolvedRole resolve(std::string_view name, std::span<const AgentRole> roles);

// The stored spelling of a typed name (trimmed, ASCII case ignored), or none.
std::optional<std::string> canonical(std::string_view name, std::span<const AgentRole> roles);

}  // namespace agents::roles

template <>
struct json::Describe<agents::roles::AgentRole> {
  using T = agents::roles::AgentRole;
  static constexpr auto record = json::record<T>(
      "AgentRole", json::field("name", &T::name), json::field("icon", &T::icon, json::OmitAbsent),
      json::field("color", &T::color, json::OmitAbsent), json::field("rules", &T::rules, json::Default),
      json::field("instructions", &T::instructions, json::Default));
};

template <>
struct json::Describe<agents::roles::RolesDoc> {
  using T = agents::roles::RolesDoc;
  static constexpr auto record =
      json::record<T>("RolesDoc", json::field("schema_version", &T::schema_version, json::Default),
                      json::field("roles", &T::roles, json::Default))
          .with_array_form();
};
