/*
 * Reads the role file and applies the rules a role must meet, then answers name lookups for a
 * launch. parse() runs each role through check(), which trims it or says why it is refused. Typed
 * names go through canonical() to get their stored spelling, and resolve() then matches that
 * spelling exactly, so the order of these two calls matters. No state is kept between calls.
 */
#include "agents/roles/roles.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "agents/roles/built_in.h"
#include "platform/json/json.h"
#include "platform/json/repeated.h"
#include "platform/text/utf8.h"

namespace agents::roles {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes outside A-Z are compared as they are, so names that differ in the case of an accented
// letter count as different.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::expected<RolesDoc, json::Error> parse(std::string_view bytes) {
  auto doc = json::read<RolesDoc>(bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The second pass works on the JSON tree because a repeated member can sit in a part RolesDoc
  // does not describe, such as an unknown "extra" object inside a role.
  if (auto parsed = json::Document::parse(bytes)) {
    if (auto error = json::repeated_member(*parsed, parsed->root())) return std::unexpected(std::move(*error));
    if (auto error = json::empty_array_form(*parsed)) return std::unexpected(std::move(*error));
  }
  std::vector<AgentRole> accepted;
  for (const AgentRole& role : doc->roles) {
    // Each role is compared with those accepted so far, so the first of two clashing names wins:
    // "Tester" stays and a later " tester " is refused as Taken. A refused role does not reserve
    // its name.
    if (auto cleaned = check(role, accepted)) {
      accepted.push_back(std::move(*cleaned));
    } else {
      doc->refused.push_back({role, cleaned.error()});
    }
  }
  // Replaced after the loop, because the loop still reads doc->roles.
  doc->roles = std::move(accepted);
  return std::move(*doc);
}

std::string RoleError::text() const {
  switch (kind_) {
    case Kind::NoName:
      return "Give the role a name.";
    case Kind::NameTooLong:
      // The numbers in this text and in the one for instructions are written out, so they must
      // follow kMaxNameChars and kMaxInstructionBytes.
      return "Keep the name to 40 characters or fewer.";
    case Kind::ControlInName:
      return "The name cannot hold line breaks or control characters.";
    case Kind::BuiltIn:
      return fmt::format("{} is a built-in role; choose another name.", name_);
    case Kind::Taken:
      return fmt::format("There is already a role named {}.", name_);
    case Kind::InstructionsTooLong:
      return "Keep the instructions within 32 KB.";
  }
  return {};
}

// The first broken rule is the one reported, so the order of the tests is visible to the user.
// When a stored role is edited, `others` must leave it out, or it clashes with its own name.
std::expected<AgentRole, RoleError> check(const AgentRole& role, std::span<const AgentRole> others) {
  using Kind = RoleError::Kind;
  const std::string_view name = text::trim(role.name);
  if (name.empty()) return std::unexpected(RoleError(Kind::NoName));
  // The name is limited in characters and the instructions below in bytes: 40 letters of two bytes
  // each still pass.
  if (text::char_count(name) > kMaxNameChars) return std::unexpected(RoleError(Kind::NameTooLong));
  if (text::has_control(name)) return std::unexpected(RoleError(Kind::ControlInName));
  if (is_built_in(name)) return std::unexpected(RoleError(Kind::BuiltIn, std::string(name)));
  for (const AgentRole& other : others) {
    if (equal_ignoring_ascii_case(other.name, name)) return std::unexpected(RoleError(Kind::Taken, std::string(name)));
  }
  const std::string_view instructions = text::trim(role.instructions);
  if (instructions.size() > kMaxInstructionBytes) return std::unexpected(RoleError(Kind::InstructionsTooLong));
  // Starting from a copy carries icon, color and rules over untouched.
  AgentRole cleaned = role;
  cleaned.name = std::string(name);
  cleaned.instructions = std::string(instructions);
  return cleaned;
}

bool is_built_in(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  return equal_ignoring_ascii_case(trimmed, "builder") || equal_ignoring_ascii_case(trimmed, "reviewer");
}

ResolvedRole resolve(std::string_view name, std::span<const AgentRole> roles) {
  // Looked up first, so a library role named "Reviewer" cannot replace the built-in text.
  if (auto built_in = instructions::built_in_role(name)) {
    return {std::string(built_in->name), std::string(built_in->instructions), {}};
  }
  for (const AgentRole& role : roles) {
    if (role.name == name) return {std::string(name), role.instructions, role.rules};
  }
  return {std::string(name), "", {}};
}

std::optional<std::string> canonical(std::string_view name, std::span<const AgentRole> roles) {
  const std::string_view trimmed = text::trim(name);
  // Built-in names return the exact spelling built_in_role() needs; a lower-case "reviewer" given
  // straight to resolve() would come back with no instructions.
  if (equal_ignoring_ascii_case(trimmed, "reviewer")) return "Reviewer";
  if (equal_ignoring_ascii_case(trimmed, "builder")) return "Builder";
  for (const AgentRole& role : roles) {
    if (equal_ignoring_ascii_case(role.name, trimmed)) return role.name;
  }
  return std::nullopt;
}

}  // namespace agents::roles
