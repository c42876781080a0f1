/*
 * Goes through the configuration files in order and stops at the first that cannot be read or that
 * sets a widening key. The two base files come first because they also settle the markers by which
 * find_root finds the project root; only then can project_candidates list the project files. Both
 * groups are read through read_layer and tested by widening_key. Nothing is kept between calls, so
 * each walk sees the files as they are at that moment.
 */
#include "agents/codex_config/layers.h"

#include <system_error>
#include <vector>

#include "agents/outside_files/parse_toml.h"
#include "agents/outside_files/read_text.h"

namespace agents::launch {

namespace fs = std::filesystem;

namespace {

// Calls itself for nested arrays and has_key for tables; has_key calls back here, so together they
// reach any depth.
bool array_has_key(const toml::array& array, std::string_view name) {
  for (const toml::node& element : array) {
    if (const toml::table* t = element.as_table()) {
      if (has_key(*t, name)) return true;
    } else if (const toml::array* a = element.as_array()) {
      if (array_has_key(*a, name)) return true;
    }
  }
  return false;
}

bool is_folder(const fs::path& path) {
  // The error_code overload does not throw; a failed lookup counts as no folder.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A ".git" folder counts only as a real repository (with its HEAD); a
// ".git" file, as in a linked working tree, counts as it is.
bool marker_present(const fs::path& folder, const std::string& marker) {
  const fs::path at = folder / marker;
  if (!present(at)) return false;
  if (marker == ".git" && is_folder(at)) return present(at / "HEAD");
  return true;
}

// Gives the nearest folder at or above `start` that holds a marker, or `start` itself when none
// does. From /r/a/b with a repository only in /r, the folders /r/a/b and /r/a are tried first,
// then /r is returned.
fs::path find_root(const fs::path& start, const std::vector<std::string>& markers) {
  if (markers.empty()) return start;
  for (fs::path folder = start;; folder = folder.parent_path()) {
    for (const std::string& marker : markers) {
      if (marker_present(folder, marker)) return folder;
    }
    // The parent of "/" is "/" itself, and that of a relative "a" is empty; either means the top
    // is reached. An empty folder must not be tried, as its markers would be looked up in the
    // current directory.
    if (folder.parent_path() == folder || folder.parent_path().empty()) break;
  }
  return start;
}

// The ".codex/config.toml" files from the root down to the start folder.
void project_candidates(const fs::path& start, const std::vector<std::string>& markers, std::vector<fs::path>& out) {
  const fs::path root = find_root(start, markers);
  std::vector<fs::path> chain;
  for (fs::path folder = start;; folder = folder.parent_path()) {
    chain.push_back(folder);
    if (folder == root || folder.parent_path() == folder || folder.parent_path().empty()) break;
  }
  // The climb collected the innermost folder first, so the chain is read backwards to list outer
  // files before inner ones. A ".codex" folder without a config.toml is still listed; read_layer
  // then reports Missing.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (is_folder(*it / ".codex")) out.push_back(*it / ".codex" / "config.toml");
  }
}

// The markers a base layer sets: none when it sets none, an error when the
// value is not an array of strings.
std::optional<std::optional<std::vector<std::string>>> markers_of(const toml::table& table) {
  const toml::node* node = table.get("project_root_markers");
  // The outer optional is filled here and says the key is absent; a bare std::nullopt would say
  // its form is wrong.
  if (node == nullptr) return std::optional<std::vector<std::string>>();
  const toml::array* array = node->as_array();
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const toml::node& element : *array) {
    const auto* text = element.as_string();
    if (text == nullptr) return std::nullopt;
    out.push_back(text->get());
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

}  // namespace

LayerRead read_layer(const fs::path& file) {
  const outside_files::FileText read = outside_files::read_text(file);
  if (read.state == outside_files::FileText::State::Missing) return {LayerRead::Missing{}};
  if (read.state == outside_files::FileText::State::Unreadable) {
    // A file where a folder of the path should be means the layer is not there.
    if (!is_folder(file.parent_path())) return {LayerRead::Missing{}};
    return {LayerRead::Unreadable{}};
  }
  auto table = outside_files::parse_toml(read.text);
  // Text that does not parse gets the same state as a file that cannot be read, so
  // codex_lower_layers stops at it instead of passing over it.
  if (!table) return {LayerRead::Unreadable{}};
  return {LayerRead::Parsed{std::move(*table)}};
}

bool has_key(const toml::table& table, std::string_view name) {
  for (const auto& [key, value] : table) {
    if (key.str() == name) return true;
    if (const toml::table* t = value.as_table()) {
      if (has_key(*t, name)) return true;
    } else if (const toml::array* a = value.as_array()) {
      if (array_has_key(*a, name)) return true;
    }
  }
  return false;
}

std::optional<std::string> widening_key(const toml::table& table, std::string_view profile) {
  // as_table gives null for an absent key and for a value of another type, so `features =
  // "network_proxy"` does not match. contains looks only at presence: `network_proxy = false`
  // counts too.
  if (const toml::table* features = table["features"].as_table(); features && features->contains("network_proxy")) {
    return "features.network_proxy";
  }
  if (const toml::table* permissions = table["permissions"].as_table();
      permissions && permissions->contains(profile)) {
    return "permissions." + std::string(profile);
  }
  return std::nullopt;
}

bool codex_config_widens_profile(std::string_view text, std::string_view profile) {
  auto table = outside_files::parse_toml(text);
  return !table || widening_key(*table, profile).has_value();
}

LowerLayers codex_lower_layers(const fs::path& system_folder, const std::string& codex_home,
                               const fs::path& launch_folder, const std::optional<fs::path>& main_root,
                               std::string_view profile) {
  // Holds until a base file sets a list of its own.
  std::vector<std::string> markers = {".git"};
  for (const fs::path& base : {system_folder / "config.toml", fs::path(codex_home) / "config.toml"}) {
    LayerRead read = read_layer(base);
    if (std::holds_alternative<LayerRead::Missing>(read.value)) continue;
    auto* parsed = std::get_if<LayerRead::Parsed>(&read.value);
    // Missing was passed over above, so null here means Unreadable.
    if (parsed == nullptr) return {LowerLayers::Unreadable{base}};
    if (auto key = widening_key(parsed->table, profile)) return {LowerLayers::Widens{base, std::move(*key)}};
    auto set = markers_of(parsed->table);
    if (!set) return {LowerLayers::Unreadable{base}};
    // A later file replaces the whole list, even with an empty one; a file without the key leaves
    // it as it was.
    if (*set) markers = std::move(**set);
  }

  std::vector<fs::path> candidates;
  project_candidates(launch_folder, markers, candidates);
  std::error_code ec;
  // When the folder cannot be resolved, only the walk along the path as given is used.
  const fs::path resolved = fs::canonical(launch_folder, ec);
  if (!ec) project_candidates(resolved, markers, candidates);
  if (main_root) candidates.push_back(*main_root / ".codex" / "config.toml");

  std::vector<fs::path> visited;
  for (const fs::path& file : candidates) {
    // The two walks can list the same file. Comparing paths drops the repeat and keeps the earlier
    // place, which decides what is reported first.
    bool seen = false;
    for (const fs::path& before : visited) seen = seen || before == file;
    if (seen) continue;
    visited.push_back(file);
    LayerRead read = read_layer(file);
    if (std::holds_alternative<LayerRead::Missing>(read.value)) continue;
    auto* parsed = std::get_if<LayerRead::Parsed>(&read.value);
    if (parsed == nullptr) return {LowerLayers::Unreadable{file}};
    if (auto key = widening_key(parsed->table, profile)) return {LowerLayers::Widens{file, std::move(*key)}};
  }
  return {LowerLayers::Clean{}};
}

}  // namespace agents::launch
