// What a loaded store holds. Internal to settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "korvale-desktop/desk/settings/settings.h"

namespace korvale_desktop::desk::settings::internal {

// A settings.json that was there but could not be used: kept aside once,
// just before the first save replaces it.
struct Unusable {
  std::optional<std::string> bytes;  // none: the file could not be read
};

struct Store {
  std::filesystem::path path;
  Settings settings;
  std::optional<Unusable> unusable;
};

// What load installs for a state root, read outside any lock.
Store read_store(const std::filesystem::path& state_root);

}  // namespace korvale_desktop::desk::settings::internal
