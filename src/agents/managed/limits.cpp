/*
 * Reads the managed settings of Claude Code and Codex from disk and turns them into one
 * NativeLimits, which check() then holds against a requested launch. Claude Code's files are
 * merged in order into one JSON tree before its switches are read; Codex's two files are parsed
 * apart, and a list in the requirements goes before a single value in the config. Reading never
 * refuses anything: a broken file is noted by path, and check() turns that note into a refusal for
 * launches that skip permissions or run read-only.
 */
#include "agents/managed/limits.h"

#include <algorithm>

#include <fmt/format.h>

#include "agents/managed/dropin.h"
#include "agents/outside_files/parse_toml.h"
#include "agents/outside_files/read_text.h"

namespace agents::native {

namespace fs = std::filesystem;

namespace {

using outside_files::FileText;

// Keeps the path beside the text, so that a limit found in the merged result can be traced back to
// a file.
struct ClaudeFile {
  fs::path path;
  std::string text;
};

bool is_object_json(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree && tree->is_object();
}

// A missing file gives none and leaves no mark. A file that can't be read gives none and is
// marked; one that can be read but not parsed is marked too, yet its text is still returned, and
// codex_limits then finds no keys in it. An earlier mark is kept, so the first broken file is the
// one named.
std::optional<std::string> codex_text(const fs::path& path, std::optional<fs::path>& unreadable) {
  FileText read = outside_files::read_text(path);
  if (read.state == FileText::State::Missing) return std::nullopt;
  if (read.state == FileText::State::Unreadable) {
    if (!unreadable) unreadable = path;
    return std::nullopt;
  }
  if (!unreadable && !outside_files::parse_toml(read.text)) unreadable = path;
  return std::move(read.text);
}

// No list means no limit, while an empty list allows nothing: the two must not be folded into one.
bool holds(const std::optional<std::vector<std::string>>& allowed, std::string_view value) {
  return !allowed || std::find(allowed->begin(), allowed->end(), value) != allowed->end();
}

std::string slot(const std::optional<fs::path>& file) {
  return file ? " (" + file->string() + ")" : std::string();
}

}  // namespace

NativeLimits read() { return read_from("/etc/claude-code", "/etc/codex"); }

NativeLimits read_from(const fs::path& claude_folder, const fs::path& codex_folder) {
  NativeLimits out;

  std::vector<fs::path> paths = {claude_folder / "managed-settings.json"};
  const DropIns dropins = dropin_files(claude_folder / "managed-settings.d");
  std::vector<fs::path> listed = dropins.files;
  // The system lists a folder in no set order, and a later file overrides an earlier one in the
  // merge. Sorting makes the outcome the same on each read: "10-a.json" is merged before
  // "20-b.json", and both after "managed-settings.json".
  std::sort(listed.begin(), listed.end());
  paths.insert(paths.end(), listed.begin(), listed.end());
  if (dropins.incomplete) out.claude_unreadable = claude_folder / "managed-settings.d";

  std::vector<ClaudeFile> files;
  for (const fs::path& path : paths) {
    FileText read = outside_files::read_text(path);
    if (read.state == FileText::State::Missing) continue;
    if (read.state == FileText::State::Unreadable || !is_object_json(read.text)) {
      // The first problem found keeps its place, and a drop-in folder that could not be listed was
      // noted before this loop. A readable text that is no JSON object still joins the list, where
      // claude_limits passes over it.
      if (!out.claude_unreadable) out.claude_unreadable = path;
      if (read.state == FileText::State::Unreadable) continue;
    }
    files.push_back({path, std::move(read.text)});
  }
  std::vector<std::string> texts;
  for (const ClaudeFile& file : files) texts.push_back(file.text);
  const ClaudeLimits merged = claude_limits(texts);
  out.bypass_disabled = merged.bypass_disabled;
  out.hooks_restricted = merged.hooks_restricted;
  if (merged.bypass_disabled || merged.hooks_restricted) {
    // Walks back from the file merged last and names the first whose text alone gives the limit.
    // When both limits hold, the search is for the one on skipping permissions, because that is
    // the one check() reports.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      const ClaudeLimits own = claude_limits(std::span(&it->text, 1));
      if (merged.bypass_disabled ? own.bypass_disabled : own.hooks_restricted) {
        out.claude_file = it->path;
        break;
      }
    }
  }

  const fs::path requirements_path = codex_folder / "requirements.toml";
  const fs::path config_path = codex_folder / "managed_config.toml";
  // The requirements are read first, so when both files are broken they are the ones named as
  // unreadable.
  const std::optional<std::string> requirements = codex_text(requirements_path, out.codex_unreadable);
  const std::optional<std::string> config = codex_text(config_path, out.codex_unreadable);
  CodexLimits codex = codex_limits(requirements, config);
  out.allowed_approval_policies = std::move(codex.allowed_approval_policies);
  out.allowed_sandbox_modes = std::move(codex.allowed_sandbox_modes);
  if (requirements) {
    out.codex_file = requirements_path;
  } else if (config) {
    out.codex_file = config_path;
  }
  return out;
}

ClaudeLimits claude_limits(std::span<const std::string> texts) {
  json::Tree merged = json::Tree::object();
  for (const std::string& text : texts) {
    auto tree = json::parse_tree(text);
    if (tree && tree->is_object()) merge(merged, *tree);
  }
  // The value has to be the string "disable"; a boolean or any other word does not count.
  auto is_disable = [](const json::Tree& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == "disable";
  };
  // A JSON boolean is asked for, so the string "true" leaves hooks unrestricted.
  auto is_true = [&](const char* key) {
    auto it = merged.find(key);
    return it != merged.end() && it->is_boolean() && it->get<bool>();
  };
  ClaudeLimits out;
  auto permissions = merged.find("permissions");
  // Either place is enough. A top-level "enable" does not cancel a "disable" inside "permissions",
  // because the two are separate keys in the merged tree.
  out.bypass_disabled = (permissions != merged.end() && permissions->is_object() &&
                         is_disable(*permissions, "disableBypassPermissionsMode")) ||
                        is_disable(merged, "disableBypassPermissionsMode");
  out.hooks_restricted = is_true("allowManagedHooksOnly") || is_true("disableAllHooks");
  return out;
}

void merge(json::Tree& target, const json::Tree& source) {
  if (target.is_array() && source.is_array()) {
    for (const json::Tree& element : source) {
      // The target is searched again after each addition, so repeats within the source are dropped
      // as well: [1,2] with [2,3,3] becomes [1,2,3].
      if (std::find(target.begin(), target.end(), element) == target.end()) target.push_back(element);
    }
  } else if (target.is_object() && source.is_object()) {
    for (auto it = source.begin(); it != source.end(); ++it) {
      auto mine = target.find(it.key());
      if (mine != target.end()) {
        merge(*mine, it.value());
      } else {
        target[it.key()] = it.value();
      }
    }
  } else {
    target = source;
  }
}

std::optional<std::vector<std::string>> strings(const toml::node* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const toml::node& element : *value->as_array()) {
    // Elements that are no strings are left out. An array without a single string thus gives an
    // empty list, which allows nothing, and not the "no limit" of a missing key.
    if (const auto* text = element.as_string()) out.push_back(text->get());
  }
  return out;
}

CodexLimits codex_limits(const std::optional<std::string>& requirements, const std::optional<std::string>& config) {
  auto table = [](const std::optional<std::string>& text) {
    std::optional<toml::table> parsed;
    if (text) parsed = outside_files::parse_toml(*text);
    return parsed ? std::move(*parsed) : toml::table();
  };
  const toml::table req = table(requirements);
  const toml::table cfg = table(config);
  auto pick = [&](const char* list_key, const char* single_key) -> std::optional<std::vector<std::string>> {
    // A list, even an empty one, ends the search. A list key of another type counts as absent, so
    // the config's single value is tried next and becomes a list of one.
    if (auto list = strings(req.get(list_key))) return list;
    if (auto single = cfg[single_key].value<std::string>()) return std::vector<std::string>{*single};
    return std::nullopt;
  };
  return {pick("allowed_approval_policies", "approval_policy"), pick("allowed_sandbox_modes", "sandbox_mode")};
}

std::optional<std::string> check(const model::node::AgentPreset& preset, const model::node::AgentLaunch& options,
                                 const NativeLimits& limits) {
  const bool codex = std::holds_alternative<model::node::preset::Codex>(preset);
  const bool claude = std::holds_alternative<model::node::preset::ClaudeCode>(preset);
  // Read-only goes before skipped permissions when both are set, so this test leaves such a launch
  // to the next one. Skipping needs both "never" and "danger-full-access" to be allowed; a list
  // that lacks either is enough to refuse.
  if (codex && options.skip_permissions && !options.read_only &&
      (!holds(limits.allowed_approval_policies, "never") ||
       !holds(limits.allowed_sandbox_modes, "danger-full-access"))) {
    return fmt::format(
        "this computer's Codex requirements don't allow running without approvals and sandbox{}; turn off Skip "
        "permissions for this agent",
        slot(limits.codex_file));
  }
  if (codex && options.read_only &&
      (!holds(limits.allowed_approval_policies, "never") || !holds(limits.allowed_sandbox_modes, "read-only"))) {
    return fmt::format(
        "this computer's Codex requirements don't allow the read-only sandbox without approvals{}, which a review "
        "pass or read-only role needs",
        slot(limits.codex_file));
  }
  if (claude && options.skip_permissions && !options.read_only && limits.bypass_disabled) {
    return fmt::format(
        "this computer's Claude Code managed settings turn off skipping permission prompts{}; turn off Skip "
        "permissions for this agent",
        slot(limits.claude_file));
  }
  // A managed file that could not be read may hold any limit: what it
  // would forbid is refused rather than allowed.
  const bool asks_more = options.skip_permissions || options.read_only;
  if (codex && asks_more && limits.codex_unreadable) {
    return fmt::format(
        "this computer's Codex managed settings can't be read ({}); fix the file, or turn off Skip permissions and "
        "read-only for this agent",
        limits.codex_unreadable->string());
  }
  if (claude && asks_more && limits.claude_unreadable) {
    return fmt::format(
        "this computer's Claude Code managed settings can't be read ({}); fix the file, or turn off Skip permissions "
        "and read-only for this agent",
        limits.claude_unreadable->string());
  }
  return std::nullopt;
}

}  // namespace agents::native
