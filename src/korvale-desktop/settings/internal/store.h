// The store's process-wide cells, shared by settings.cpp and the test
// library's reset (testing/settings_store.h); nothing else touches them.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "korvale-desktop/settings/settings.h"

namespace korvale_desktop::settings::internal {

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

struct StoreCell {
  std::mutex mutex;
  std::optional<Store> store;  // none: not loaded
};

struct OverrideCell {
  std::mutex mutex;
  std::optional<MinimapMode> mode;
};

StoreCell& store_cell();
OverrideCell& override_cell();

// What load installs for a state root, read outside any lock.
Store read_store(const std::filesystem::path& state_root);

}  // namespace korvale_desktop::settings::internal
