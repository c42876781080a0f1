#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app_core/canvas/canvas_minimap.h"
#include "model/node_kinds.h"
#include "platform/sys/error.h"

// The desktop's own preferences, kept in settings.json in the data folder
// and read once at start into the store start-up owns and hands down.
// Readers take a copy of the whole record; every change goes through
// `update`, which applies it and rewrites the whole file at once.
//
//   auto store = std::make_shared<settings::Store>(state_root);  // start-up, once
//   bool calm = store->get().reduced_motion;
//   auto saved = store->update([](Settings& s) { s.sidebar_hidden = true; });
//   if (!saved) diag::warn(..., {{"error", saved.error()}});
//
// A settings.json that is there but cannot be used gives the defaults too;
// the first save keeps it aside as "settings.json.unreadable-<seconds>.bak"
// before replacing it, and says so in the log.
namespace korvale_desktop::desk::settings {

using app_core::canvas::minimap::MinimapMode;

inline constexpr std::uint32_t kFewestDays = 7;
inline constexpr std::uint32_t kMostDays = 3650;

// How notes look unless a note has a style of its own.
struct NoteDefaults {
  std::optional<model::node::NoteTextSize> text_size;
  bool mono = false;
  std::optional<std::string> text_color;
  std::optional<std::string> background;
  friend bool operator==(const NoteDefaults&, const NoteDefaults&) = default;
};

// Whether usage statistics are collected and how long they are kept.
struct UsageStatsSettings {
  bool enabled = false;
  std::uint32_t raw_days = 90;
  std::uint32_t daily_days = 365;
  friend bool operator==(const UsageStatsSettings&, const UsageStatsSettings&) = default;
};

// Each count brought into 7..3650, then the daily days raised to the raw days.
UsageStatsSettings bounded(UsageStatsSettings settings);

// The members in the order settings.json writes them.
struct Settings {
  bool layers_beside_project = false;
  bool reduced_motion = false;
  std::optional<float> sidebar_width;
  bool sidebar_hidden = false;
  NoteDefaults note;
  MinimapMode minimap = MinimapMode::Auto;
  UsageStatsSettings usage_stats;
  bool codex_linux_bridge_used = false;
  bool codex_linux_listeners_noticed = false;
  friend bool operator==(const Settings&, const Settings&) = default;
};

namespace internal {
struct Store;
}

// Any thread.
// Why the settings were not saved; text() is what the user reads.
class SaveError {
 public:
  enum class Kind : std::uint8_t {
    NotLoaded,   // "settings are not loaded"
    NotKept,     // "the unusable settings.json could not be kept: {system error}"
    NotWritten,  // the system error's text
  };

  static SaveError not_loaded() { return SaveError(Kind::NotLoaded, {}); }
  static SaveError not_kept(sys::Error error) { return SaveError(Kind::NotKept, std::move(error)); }
  static SaveError not_written(sys::Error error) { return SaveError(Kind::NotWritten, std::move(error)); }

  Kind kind() const { return kind_; }
  // The failed call, for NotKept and NotWritten.
  const sys::Error& system() const { return system_; }
  std::string text() const;

  friend bool operator==(const SaveError&, const SaveError&) = default;

 private:
  SaveError(Kind kind, sys::Error error) : kind_(kind), system_(std::move(error)) {}
  Kind kind_;
  sys::Error system_;
};

class Store {
 public:
  // Not loaded: the defaults, and no change is saved.
  Store();
  // Loaded from the state root, as `load` does.
  explicit Store(const std::filesystem::path& state_root);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Reads "settings.json" under the state root into the store; a missing,
  // unreadable or malformed file gives the defaults. A second call keeps
  // the first store.
  void load(const std::filesystem::path& state_root);

  // A copy of the settings in force: the defaults until `load`.
  Settings get() const;

  // The minimap mode in force (the override first, else the stored mode,
  // else auto until `load`).
  MinimapMode minimap() const;

  // Applies `change` to the stored record and rewrites the whole file,
  // holding the store across both. NotLoaded before `load`; after a failed
  // write the change stays in force for the run.
  std::expected<void, SaveError> update(const std::function<void(Settings&)>& change);

  // A minimap change: replaces the override while it holds a mode, else
  // goes through `update`.
  std::expected<void, SaveError> set_minimap(MinimapMode mode);
  // Fills (or, with none, empties) the minimap override, which tests use.
  void set_minimap_override(std::optional<MinimapMode> mode);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<internal::Store> store_;  // none: not loaded
  std::optional<MinimapMode> override_;
};

}  // namespace korvale_desktop::desk::settings
