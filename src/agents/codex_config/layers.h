#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <toml++/toml.h>

// Codex's configuration layers below a launch: the system file, the user's
// file in the Codex home, and the project files in ".codex" folders from the
// project root down to the launch folder. A setting in any of them could
// widen the bridge's permission profile or change Codex's network proxy, so
// the bridge is offered only when every layer reads and none does.
//
//   auto found = agents::launch::codex_lower_layers("/etc/codex", *home.checkable(), cwd, main_root, "korvale");
//   if (auto* w = std::get_if<agents::launch::LowerLayers::Widens>(&found.value)) ... w->path, w->key
namespace agents::launch {

struct LayerRead {
  struct Missing {};
  struct Unreadable {};
  struct Parsed {
    toml::table table;
  };
  std::variant<Missing, Unreadable, Parsed> value;
};

struct LowerLayers {
  struct Clean {};
  struct Unreadable {  // exists but cannot be read or parsed, or has markers of the wrong form
    std::filesystem::path path;
  };
  struct Widens {
    std::filesystem::path path;
    std::string key;  // "features.network_proxy" or "permissions.<profile>"
  };
  std::variant<Clean, Unreadable, Widens> value;
};

// Missing when the file does not exist, or a file stands where one of its
// folders should be; Unreadable when it exists but is no UTF-8 TOML.
LayerRead read_layer(const std::filesystem::path& file);

// Whether a key of this name lies anywhere in the table, inside tables and
// arrays of tables at any depth.
bool has_key(const toml::table& table, std::string_view name);

// The widening key the table sets at its top level, or none.
std::optional<std::string> widening_key(const toml::table& table, std::string_view profile);

// True when the text widens the profile, or does not parse.
bool codex_config_widens_profile(std::string_view text, std::string_view profile);

// The first problem met: system file, user file, project files from the
// outermost folder in (along the launch folder as given, then along its
// resolved form), the main working tree's file last.
LowerLayers codex_lower_layers(const std::filesystem::path& system_folder, const std::string& codex_home,
                               const std::filesystem::path& launch_folder,
                               const std::optional<std::filesystem::path>& main_root, std::string_view profile);

}  // namespace agents::launch
