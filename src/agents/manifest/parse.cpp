// The manifest reader: TOML text into a Manifest, with every shape error
// (wrong type, missing key, unknown style) told as a message.
#include <toml++/toml.h>

#include <fmt/format.h>


#include "agents/manifest/manifest.h"

namespace agents::manifest {
namespace {

// Thrown inside the reader only, caught at its one entry point.
struct ShapeError {
  // Becomes the message of the returned ManifestError unchanged, so it has to make sense without
  // the manifest's name.
  std::string message;
};

// Builds the key path used in messages: "account" and "api_key" give "account.api_key", while an
// empty prefix gives just the key, as for root keys.
std::string at(std::string_view prefix, std::string_view key) {
  return prefix.empty() ? std::string(key) : fmt::format("{}.{}", prefix, key);
}

// Keeps absent and wrong apart: a missing key gives nullopt, a value of another type throws. An
// empty string counts as present, so windows = "" reaches validate as a set value and is refused
// there.
std::optional<std::string> optional_text(const toml::table& table, std::string_view prefix, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  // as_string gives null for any other node type and converts nothing, so label = 5 is an error
  // and does not become "5".
  const auto* value = node->as_string();
  if (value == nullptr) throw ShapeError{fmt::format("{} must be a string", at(prefix, key))};
  return value->get();
}

// Demands presence, not content: an empty string passes here, and rules such as the one on empty
// model and skip flags are left to validate.
std::string required_text(const toml::table& table, std::string_view prefix, std::string_view key) {
  auto value = optional_text(table, prefix, key);
  if (!value) throw ShapeError{fmt::format("missing required key {}", at(prefix, key))};
  return std::move(*value);
}

// An absent key and an empty array both give an empty vector, so later code cannot tell them
// apart.
std::vector<std::string> list(const toml::table& table, std::string_view prefix, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  const auto* array = node->as_array();
  if (array == nullptr) throw ShapeError{fmt::format("{} must be an array of strings", at(prefix, key))};
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const toml::node& item : *array) {
    const auto* value = item.as_string();
    // One bad item refuses the whole list: reserved = [1] gives "reserved must be an array of
    // strings".
    if (value == nullptr) throw ShapeError{fmt::format("{} must be an array of strings", at(prefix, key))};
    out.push_back(value->get());
  }
  return out;
}

// Takes no prefix because it is used on the root table, where the bare key is already the full
// path.
bool flag(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return false;
  const auto* value = node->as_boolean();
  if (value == nullptr) throw ShapeError{fmt::format("{} must be a boolean", key)};
  return value->get();
}

// A sub-table; absent gives nullptr, anything else than a table is an error.
const toml::table* sub_table(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return nullptr;
  const auto* sub = node->as_table();
  if (sub == nullptr) throw ShapeError{fmt::format("{} must be a table", key)};
  // Points into the parsed document, so it may be used only while the root table is alive.
  return sub;
}

// Unlike the other sub-tables this one is mandatory. The style decides which further key is
// required: "flag" needs instructions.flag and "instructions_dir" needs instructions.env, while
// the other two need nothing more.
InstructionStyle instruction_style(const toml::table& root) {
  const toml::table* table = sub_table(root, "instructions");
  if (table == nullptr) throw ShapeError{"missing required key instructions"};
  const std::string style = required_text(*table, "instructions", "style");
  if (style == "flag") return FlagInstructions{required_text(*table, "instructions", "flag")};
  if (style == "codex_config") return CodexConfigInstructions{};
  if (style == "instructions_dir") return DirInstructions{required_text(*table, "instructions", "env")};
  if (style == "none") return NoInstructions{};
  throw ShapeError{fmt::format("unknown instructions.style \"{}\"", style)};
}

// The key has no default, so an agent without hooks must say "none". Matching is exact, including
// case.
HookStyle hook_style(const toml::table& root) {
  const std::string hooks = required_text(root, "", "hooks");
  if (hooks == "claude_settings") return HookStyle::ClaudeSettings;
  if (hooks == "codex_notify") return HookStyle::CodexNotify;
  if (hooks == "grok_file") return HookStyle::GrokFile;
  if (hooks == "copilot_plugin") return HookStyle::CopilotPlugin;
  if (hooks == "gemini_extension") return HookStyle::GeminiExtension;
  if (hooks == "none") return HookStyle::None;
  throw ShapeError{fmt::format("unknown hooks \"{}\"", hooks)};
}

// Reads the keys in a fixed order, and the first shape error ends the reading, so that order
// decides which of several errors is told. Strings are copied out, so the result does not depend
// on the TOML tree.
Manifest read(const toml::table& root) {
  Manifest m;
  m.id = required_text(root, "", "id");
  m.label = required_text(root, "", "label");
  m.program = required_text(root, "", "program");
  m.model_flag = required_text(root, "", "model_flag");
  m.skip_flag = required_text(root, "", "skip_flag");
  m.models = list(root, "", "models");
  m.instructions = instruction_style(root);
  m.hooks = hook_style(root);
  m.reserved = list(root, "", "reserved");
  m.blocked_subcommands = list(root, "", "blocked_subcommands");
  // A missing table leaves the four lists empty, the same result as a table that names none of
  // them.
  if (const toml::table* session = sub_table(root, "session")) {
    m.session.pick = list(*session, "session", "pick");
    m.session.resume = list(*session, "session", "resume");
    m.session.first = list(*session, "session", "first");
    m.session.continue_ = list(*session, "session", "continue");
  }
  if (const toml::table* approval = sub_table(root, "approval")) {
    // Once the table exists both keys are required, so approval is either unset or has both
    // strings.
    m.approval = Approval{required_text(*approval, "approval", "approve"),
                          required_text(*approval, "approval", "deny")};
  }
  m.own_tool_allowed = list(root, "", "own_tool_allowed");
  m.own_tool_policy = optional_text(root, "", "own_tool_policy");
  m.read_only = list(root, "", "read_only");
  m.read_only_windows = list(root, "", "read_only_windows");
  m.read_only_windows_no_store_powershell = flag(root, "read_only_windows_no_store_powershell");
  if (const toml::table* account = sub_table(root, "account")) {
    m.account.config_dir = list(*account, "account", "config_dir");
    m.account.api_key = optional_text(*account, "account", "api_key");
    m.account.base_url = optional_text(*account, "account", "base_url");
    m.account.token = optional_text(*account, "account", "token");
    m.account.clear = list(*account, "account", "clear");
  }
  m.http_hooks_from = optional_text(root, "", "http_hooks_from");
  m.lifecycle_hooks_from = optional_text(root, "", "lifecycle_hooks_from");
  m.bridge_sandbox_from = optional_text(root, "", "bridge_sandbox_from");
  m.bridge_sandbox_until = optional_text(root, "", "bridge_sandbox_until");
  // Absence is folded into an empty string here, unlike the optional fields around it.
  m.bridge_profile = optional_text(root, "", "bridge_profile").value_or("");
  m.bridge_sandbox = list(root, "", "bridge_sandbox");
  m.read_only_bridge_sandbox = list(root, "", "read_only_bridge_sandbox");
  m.bridge_sandbox_linux_from = optional_text(root, "", "bridge_sandbox_linux_from");
  m.bridge_sandbox_linux_until = optional_text(root, "", "bridge_sandbox_linux_until");
  m.bridge_sandbox_linux = list(root, "", "bridge_sandbox_linux");
  m.read_only_bridge_sandbox_linux = list(root, "", "read_only_bridge_sandbox_linux");
  m.sandbox_choices = list(root, "", "sandbox_choices");
  if (const toml::table* install = sub_table(root, "install")) {
    m.install.windows = optional_text(*install, "install", "windows");
    m.install.unix = optional_text(*install, "install", "unix");
    m.install.docs = optional_text(*install, "install", "docs");
  }
  return m;
}

std::string describe(const toml::parse_error& error) {
  const auto& where = error.source().begin;
  return fmt::format("{} (line {}, column {})", error.description(), where.line, where.column);
}

}  // namespace

std::string ManifestError::text() const { return fmt::format("manifest {} is invalid: {}", name, message); }

// Runs in three steps: TOML syntax, shape, then rules. Both exception types end here and become a
// ManifestError under the given name, so callers handle one kind of refusal.
std::expected<Manifest, ManifestError> parse(std::string_view name, std::string_view toml_text) {
  Manifest manifest;
  try {
    const toml::table root = toml::parse(toml_text);
    manifest = read(root);
  } catch (const toml::parse_error& error) {
    return std::unexpected(ManifestError{std::string(name), describe(error)});
  } catch (const ShapeError& error) {
    return std::unexpected(ManifestError{std::string(name), error.message});
  }
  // Runs after reading has succeeded, so validate gets a manifest whose required keys were all
  // present with the right types.
  if (auto checked = validate(name, manifest); !checked) return std::unexpected(std::move(checked.error()));
  return manifest;
}

}  // namespace agents::manifest
