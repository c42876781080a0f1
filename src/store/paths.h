#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/error.h"

// Where a program keeps its per-user files (the state root), the one-file
// redirect that moves the data folder ("location.json"), the names of canvas
// documents, and joining untrusted relative names under a folder so that they
// never leave it or write through a symbolic link.
namespace store::paths {

inline constexpr std::string_view kLocationFile = "location.json";
inline constexpr std::string_view kWorkspacesFolder = "workspaces";

struct PathError {
  enum class Kind : uint8_t {
    NoStateDir,
    MovedMissing,
    BadLocation,
    Escapes,
    Symlink,
    Io
  };

  Kind kind = Kind::Io;
  // MovedMissing: the missing target. BadLocation: location.json.
  // Symlink: the partial path that is a link.
  std::filesystem::path path;
  // MovedMissing: the path of location.json.
  std::filesystem::path location;
  // Escapes: the relative name as the caller gave it. BadLocation: why.
  std::string message;
  sys::Error source;  // Io

  static PathError no_state_dir() { return {Kind::NoStateDir, {}, {}, {}, {}}; }
  static PathError moved_missing(std::filesystem::path target, std::filesystem::path location_file) {
    return {Kind::MovedMissing, std::move(target), std::move(location_file), {}, {}};
  }
  static PathError bad_location(std::filesystem::path location_file, std::string why) {
    return {Kind::BadLocation, std::move(location_file), {}, std::move(why), {}};
  }
  static PathError escapes(std::string name) { return {Kind::Escapes, {}, {}, std::move(name), {}}; }
  static PathError symlink(std::filesystem::path partial) { return {Kind::Symlink, std::move(partial), {}, {}, {}}; }
  static PathError io(sys::Error error) { return {Kind::Io, {}, {}, {}, std::move(error)}; }

  std::string text() const;
};

enum class RootOrigin : uint8_t {
  Default = 0,      // the default data folder
  Redirected = 1,   // named by location.json in the default data folder
  Environment = 2,  // named by KORVALE_STATE_DIR
  CommandLine = 3,  // given on the command line; built by the program itself
};

// A folder under which relative names are joined. Making one checks nothing.
struct SafeRoot {
  std::filesystem::path root;

  // `root` joined with `name`, refused (Escapes) when the name is empty,
  // holds a NUL byte, starts with "/" or has a ".." component. Repeated
  // separators and "." components are dropped. Touches nothing on disk.
  std::expected<std::filesystem::path, PathError> join_checked(std::string_view name) const;

  // As join_checked, and refused (Symlink) when any existing part of the
  // result below `root` is a symbolic link. Creates nothing.
  std::expected<std::filesystem::path, PathError> join_for_write(std::string_view name) const;
};

// The variables that place the data folder (nothing: unset). Each program
// reads them at its start and hands them in; the store reads no
// environment.
struct DataFolderEnvironment {
  std::optional<std::string> state_dir;      // KORVALE_STATE_DIR
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> home;           // HOME

  // Reads the three through `lookup` (nullptr: unset).
  static DataFolderEnvironment from(const std::function<const char*(const char* name)>& lookup);
  friend bool operator==(const DataFolderEnvironment&, const DataFolderEnvironment&) = default;
};

struct StateRoot {
  std::filesystem::path dir;  // as found: neither made absolute nor canonical
  RootOrigin origin = RootOrigin::Default;

  // KORVALE_STATE_DIR when set and not empty (created when missing), else
  // the default data folder or its redirect. A redirect target is never
  // created: a drive that is not mounted must not be replaced by an empty
  // folder.
  static std::expected<StateRoot, PathError> resolve(const DataFolderEnvironment& environment);

  // "workspaces/{id}.json" for the canvas "main", otherwise
  // "workspaces/{id}--{canvas}.json", joined safely under the state root.
  std::expected<std::filesystem::path, PathError> workspace_document(std::string_view workspace_id,
                                                                     std::string_view canvas_id) const;

  // The root of the canvas documents: "workspaces" in the state root.
  SafeRoot workspaces() const;

  friend bool operator==(const StateRoot&, const StateRoot&) = default;
};

// $XDG_DATA_HOME/korvale, else $HOME/.local/share/korvale; nothing when
// neither variable gives a base.
std::optional<std::filesystem::path> default_dir(const DataFolderEnvironment& environment);

// The redirect named by location.json in `default_folder`; nothing when the
// file does not exist.
std::expected<std::optional<std::filesystem::path>, PathError> read_location(
    const std::filesystem::path& default_folder);

// Points the data folder at `target` by writing location.json atomically;
// pointing it back at the default folder removes the redirect.
std::expected<void, sys::Error> write_location(const std::filesystem::path& default_folder,
                                               const std::filesystem::path& target);

// Whether two paths name the same folder: compared canonically when both
// exist, otherwise as written (separators and "." components aside).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder of one workspace's own files: "{state}/workspaces/{id}".
std::expected<std::filesystem::path, PathError> workspace_assets(const std::filesystem::path& state_dir,
                                                                 std::string_view workspace_id);

}  // namespace store::paths

namespace store {
using paths::DataFolderEnvironment;
using paths::default_dir;
using paths::PathError;
using paths::read_location;
using paths::RootOrigin;
using paths::SafeRoot;
using paths::same_folder;
using paths::StateRoot;
using paths::workspace_assets;
using paths::write_location;
}  // namespace store
