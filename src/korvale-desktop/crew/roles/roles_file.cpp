/*
 * Converts the user's own roles between agents::roles::RolesDoc and the text of agent-roles.json,
 * and words the errors a save can give. Reading hands the raw bytes to agents::roles::parse and
 * moves a file that fails there aside. Writing copies the document into the Stored types below,
 * whose json::Describe records fix the key order and what is left out, and passes the text to
 * sys::write_private. The same per-role conversion serves the compact form of a shared role.
 */
#include "korvale-desktop/crew/roles/roles_file.h"

#include <fmt/format.h>

#include <vector>

#include "diag/logging.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace korvale_desktop::crew::roles {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::roles";

// The file's form of a role: rules that are off are left out, and so is the
// whole rules object when none is on.
struct StoredRules {
  bool read_only = false;
  bool ask_permissions = false;
};

struct StoredRole {
  std::string name;
  std::string instructions;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  std::optional<StoredRules> rules;
};

struct StoredDoc {
  uint32_t schema_version = kSupportedVersion;
  std::vector<StoredRole> roles;
};

// Fills rules when at least one is on. With both off it stays nullopt and the "rules" key is
// dropped; with {false, true} the file gets "rules":{"ask_permissions":true}.
StoredRole stored(const agents::roles::AgentRole& role) {
  StoredRole out{role.name, role.instructions, role.icon, role.color, std::nullopt};
  if (role.rules.read_only || role.rules.ask_permissions) {
    out.rules = StoredRules{role.rules.read_only, role.rules.ask_permissions};
  }
  return out;
}

}  // namespace
}  // namespace korvale_desktop::crew::roles

// These specialisations stand at global scope because a template of namespace json cannot be
// specialised from inside korvale_desktop; hence the namespace is closed above and opened again
// below.
template <>
struct json::Describe<korvale_desktop::crew::roles::StoredRules> {
  using T = korvale_desktop::crew::roles::StoredRules;
  static constexpr auto record = json::record<T>(
      "RoleRules", json::field("read_only", &T::read_only, json::Default | json::OmitDefault),
      json::field("ask_permissions", &T::ask_permissions, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<korvale_desktop::crew::roles::StoredRole> {
  using T = korvale_desktop::crew::roles::StoredRole;
  static constexpr auto record = json::record<T>(
      "AgentRole", json::field("name", &T::name), json::field("instructions", &T::instructions),
      json::field("icon", &T::icon, json::OmitAbsent), json::field("color", &T::color, json::OmitAbsent),
      json::field("rules", &T::rules, json::OmitAbsent));
};

template <>
struct json::Describe<korvale_desktop::crew::roles::StoredDoc> {
  using T = korvale_desktop::crew::roles::StoredDoc;
  static constexpr auto record = json::record<T>("RolesDoc", json::field("schema_version", &T::schema_version),
                                                 json::field("roles", &T::roles));
};

namespace korvale_desktop::crew::roles {

ReadRoles read(const std::filesystem::path& state_root) {
  const std::filesystem::path path = state_root / kFileName;
  auto bytes = store::read_file(path);
  // Two layers are checked: the read itself failing, and a read that came back with no bytes
  // object. Either gives an empty document with no notice.
  if (!bytes || !*bytes) return {};
  auto doc = agents::roles::parse(**bytes);
  if (doc) {
    // Worked out before the document is moved from, as the braced list below is evaluated left to
    // right. Version 3 against a supported 2 gives true, version 2 gives false.
    const bool newer = doc->schema_version > kSupportedVersion;
    return {std::move(*doc), newer, std::nullopt};
  }
  diag::warn(kLog, "agent roles ignored", {{"error", doc.error()}});
  auto moved = store::quarantine(path);
  if (!moved) {
    return {{}, false,
            fmt::format("Your roles could not be read ({}) nor moved aside ({}).", doc.error().text(),
                        moved.error().text())};
  }
  return {{}, false,
          fmt::format("Your roles could not be read ({}); the file was kept as {}.", doc.error().text(),
                      moved->filename().string())};
}

std::string to_text(const agents::roles::RolesDoc& doc) {
  StoredDoc out{doc.schema_version, {}};
  // Usable roles come first and refused ones after them, so a save can change the order: a file
  // holding an overlong name, Tester and tester is written as Tester, the overlong name, tester.
  for (const auto& role : doc.roles) out.roles.push_back(stored(role));
  // Roles this build does not use stay in the file as they were read.
  for (const auto& refused : doc.refused) out.roles.push_back(stored(refused.role));
  return json::write_pretty(out);
}

std::string role_text(const agents::roles::AgentRole& role) { return json::write(stored(role)); }

std::string RolesError::text() const {
  // There is no default case, so compilers that warn about unhandled enumerators can point at a
  // new Kind; the return after the switch covers a value outside the enumeration.
  switch (kind_) {
    case Kind::NotLoaded:
      return "roles are not loaded";
    case Kind::Newer:
      return "Could not save the roles: " + std::string(kFileName) +
             " was written by a newer version of Korvale and is kept as it is; update Korvale to change roles.";
    case Kind::NotWritten:
      return "Could not save the roles: " + system_.text();
  }
  return system_.text();
}

// Does not look at the version. A caller must check ReadRoles::newer first, as otherwise a file
// from a newer build would be replaced.
std::expected<void, RolesError> write(const std::filesystem::path& state_root, const agents::roles::RolesDoc& doc) {
  auto written = sys::write_private(state_root / kFileName, to_text(doc));
  if (!written) return std::unexpected(RolesError::not_written(std::move(written.error())));
  return {};
}

}  // namespace korvale_desktop::crew::roles
