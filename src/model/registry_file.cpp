/*
 * Loads the registry through the versioned store and sorts the outcome into writable, read-only,
 * or empty after the file was moved aside. The read_only value set while loading then decides both
 * the notice and whether a save reaches the writer.
 */
#include "model/registry_file.h"

#include <spdlog/spdlog.h>

#include "store/versioned.h"

namespace model::registry {

RegistryFile RegistryFile::load(const std::filesystem::path& state_dir) {
  RegistryFile file;
  file.path = state_dir / kFileName;
  auto loaded = store::versioned::load<WorkspaceGroupDocument>(file.path);
  if (loaded) {
    // Success without a document means there was no file: the defaults stand and remain writable.
    if (*loaded) {
      file.document = std::move((*loaded)->document);
      if ((*loaded)->newer) file.read_only = ReadOnly::Newer;
    }
    return file;
  }
  const store::StoreError& error = loaded.error();
  if (error.kind == store::StoreError::Kind::Quarantined) {
    // Moved aside: start empty, and say so.
    file.quarantined = error.text();
    spdlog::warn("the sidebar registry was moved aside error={:?}", file.quarantined);
    // read_only stays No, so the next save creates a new file at the old path.
    return file;
  }
  spdlog::error("could not load the sidebar registry error={:?}", error.text());
  file.read_only = ReadOnly::LoadFailed;
  file.problem = error.text();
  return file;
}

std::string RegistryFile::notice() const {
  switch (read_only) {
    case ReadOnly::No:
      return {};
    case ReadOnly::LoadFailed:
      return "Could not load your workspaces: " + problem;
    case ReadOnly::Newer:
      return std::string(kNewerNotice);
  }
  return {};
}

bool RegistryFile::save(const store::DocumentWriter& writer) const {
  if (read_only != ReadOnly::No) return false;
  // The document is encoded now, so a change made after this call needs another save.
  std::string bytes = encode_file(document);
  bytes.push_back('\n');
  writer.schedule(path, std::move(bytes));
  return true;
}

}  // namespace model::registry
