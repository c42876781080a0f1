#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agents/roles/roles.h"
#include "platform/sys/error.h"

// "agent-roles.json": the user's own roles, written pretty with a two-space
// indent and no final line feed, keys in the order "schema_version",
// "roles"; each role as "name", "instructions", then "icon" and "color"
// when set and "rules" when a rule is on, holding only the rules that are.
namespace korvale_desktop::crew::roles {

inline constexpr std::string_view kFileName = "agent-roles.json";
// The newest version of the file this build writes; a newer one is read
// but never written over.
inline constexpr uint32_t kSupportedVersion = 2;

// Why the own roles were not changed; text() is what the user reads.
class RolesError {
 public:
  enum class Kind : std::uint8_t {
    NotLoaded,   // "roles are not loaded"
    Newer,       // "Could not save the roles: ... newer version of Korvale ...": never written over
    NotWritten,  // "Could not save the roles: {system error}"
  };

  static RolesError not_loaded() { return RolesError(Kind::NotLoaded, {}); }
  static RolesError newer() { return RolesError(Kind::Newer, {}); }
  static RolesError not_written(sys::Error error) { return RolesError(Kind::NotWritten, std::move(error)); }

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const RolesError&, const RolesError&) = default;

 private:
  RolesError(Kind kind, sys::Error error) : kind_(kind), system_(std::move(error)) {}
  Kind kind_;
  sys::Error system_;
};

struct ReadRoles {
  agents::roles::RolesDoc doc;
  bool newer = false;  // from a newer build: must not be saved over
  // What the user is told when the file was there but could not be used.
  std::optional<std::string> notice;
};

// The own roles in `state_root`. A missing or unreadable file gives none.
// A file that does not read as roles gives none, and is moved aside
// ("<name>.unreadable-<seconds>.bak") so that the next save loses nothing.
ReadRoles read(const std::filesystem::path& state_root);

std::string to_text(const agents::roles::RolesDoc& doc);

// One role object, compact, as a shared team role is written.
std::string role_text(const agents::roles::AgentRole& role);

// Writes the document atomically (NotWritten when the system refuses).
std::expected<void, RolesError> write(const std::filesystem::path& state_root, const agents::roles::RolesDoc& doc);

}  // namespace korvale_desktop::crew::roles
