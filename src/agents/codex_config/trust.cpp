/*
 * Answers two questions about the text of the user's Codex config, parsing it afresh on each call.
 * codex_hooks_trusted looks for proof and fails on the first event without it.
 * codex_sandbox_left_to_codex works the other way round: it first rules out settings that fix the
 * sandbox, then looks up the folder's trust entry, and returns true if none exists. That lookup
 * also asks the file system to resolve symlinks.
 */
#include "agents/codex_config/trust.h"

#include <string>
#include <system_error>
#include <vector>

#include "agents/outside_files/parse_toml.h"
#include "platform/text/utf8.h"

namespace agents::launch {

namespace fs = std::filesystem;

bool codex_hooks_trusted(std::string_view config_toml) {
  auto table = outside_files::parse_toml(config_toml);
  if (!table) return false;
  const toml::table* hooks = (*table)["hooks"].as_table();
  const toml::table* state = hooks != nullptr ? (*hooks)["state"].as_table() : nullptr;
  if (state == nullptr) return false;
  for (std::string_view event : kLaunchHookEvents) {
    // For "stop" the key must end in ":stop:0:0"; the leading colon keeps a longer event name with
    // the same ending from matching.
    const std::string ending = ":" + std::string(event) + ":0:0";
    bool found = false;
    for (const auto& [key, value] : *state) {
      const std::string_view name = key.str();
      if (name.find("<session-flags>") == std::string_view::npos || !name.ends_with(ending)) continue;
      const toml::table* record = value.as_table();
      const auto hash = record != nullptr ? (*record)["trusted_hash"].value<std::string>() : std::nullopt;
      // A record without a usable hash does not end the search, as a later key with the same
      // ending may still have one.
      if (hash && !hash->empty()) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool codex_sandbox_left_to_codex(std::string_view config_toml, const fs::path& launch_folder,
                                 const std::optional<fs::path>& main_root) {
  auto table = outside_files::parse_toml(config_toml);
  if (!table) return false;
  // Presence alone counts here, whatever the value.
  for (const char* key : {"default_permissions", "permissions", "profile", "sandbox_workspace_write"}) {
    if (table->contains(key)) return false;
  }
  // A value that is not a string reads as nullopt, which differs from "workspace-write" and so
  // gives false; an absent key passes.
  if (const toml::node* mode = table->get("sandbox_mode");
      mode != nullptr && mode->value<std::string>() != std::optional<std::string>("workspace-write")) {
    return false;
  }
  if (const toml::table* features = (*table)["features"].as_table(); features && features->contains("network_proxy")) {
    return false;
  }
  // A folder Codex has no trust for yet is asked about when Codex starts, and
  // either answer gives it the workspace sandbox, as does a folder outside a
  // repository, where it asks nothing: that first launch is Codex's choice too.
  const toml::node* projects_node = table->get("projects");
  if (projects_node == nullptr) return true;
  const toml::table* projects = projects_node->as_table();
  if (projects == nullptr) return false;

  // The launch folder comes first, so its own entry wins over that of the main root.
  std::vector<fs::path> folders = {launch_folder};
  if (main_root) folders.push_back(*main_root);
  for (const fs::path& folder : folders) {
    std::vector<std::string> keys;
    std::error_code ec;
    // canonical needs an existing path. If it fails, only the path as given is looked up;
    // otherwise the resolved spelling is tried before it.
    const fs::path resolved = fs::canonical(folder, ec);
    if (!ec) keys.push_back(text::lossy_utf8(resolved.native()));
    keys.push_back(text::lossy_utf8(folder.native()));
    for (const std::string& key : keys) {
      const toml::node* entry = projects->get(key);
      if (entry == nullptr) continue;
      const toml::table* project = entry->as_table();
      const auto level = project != nullptr ? (*project)["trust_level"].value<std::string>() : std::nullopt;
      // The first entry found settles it: a level such as "maybe", or none, gives false without a
      // look at the remaining folders.
      return level == "trusted" || level == "untrusted";
    }
  }
  return true;
}

}  // namespace agents::launch
