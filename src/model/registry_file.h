#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/registry.h"
#include "store/writer.h"

// The sidebar registry as the desktop holds it for a whole run: loaded once
// at start-up, saved through the document writer after every change, and
// never saved when the file must not be replaced.
//
//   auto registry = model::registry::RegistryFile::load(state_root.dir);
//   if (registry.read_only != ReadOnly::No) show(registry.notice());
//   ... change registry.document ...
//   registry.save(writer);  // does nothing while read-only
namespace model::registry {

inline constexpr std::string_view kNewerNotice =
    "The sidebar was saved by a newer version of Korvale; changes to it are not kept.";

enum class ReadOnly : uint8_t {
  No,
  LoadFailed,  // the file could not be loaded; it stays untouched
  Newer,       // written by a newer build: shown, never saved over
};

struct RegistryFile {
  std::filesystem::path path;
  WorkspaceGroupDocument document;
  ReadOnly read_only = ReadOnly::No;
  std::string problem;  // LoadFailed: why
  // The store's own text when the file did not read and was moved aside
  // (the run starts from the empty registry): the user must be told where
  // their workspaces went.
  std::string quarantined;

  // Loads "workspace-groups.json" in the state root:
  // - no file: the empty registry;
  // - not JSON, or a version 2 file that does not read: the file is moved
  //   aside as unreadable and the empty registry is used;
  // - version 0 or 1: backed up, migrated and written back;
  // - a newer version that reads: used, read-only (Newer);
  // - anything else (no schema version, a newer file that does not read, a
  //   failed migration, a failed move aside): the empty registry, read-only
  //   (LoadFailed), the file untouched.
  static RegistryFile load(const std::filesystem::path& state_dir);

  // Why changes to the sidebar are not kept: "Could not load your
  // workspaces: {}" after a failed load, kNewerNotice for a newer file;
  // empty while they are.
  std::string notice() const;

  // Hands the file form and a line feed to the writer; false, writing
  // nothing, while read-only.
  bool save(const store::DocumentWriter& writer) const;
};

}  // namespace model::registry
