// Removing a layer whose creation failed, and forgetting a canvas's layers.
#include <fmt/format.h>

#include <system_error>

#include "layers/layers.h"
#include "layers/something_at.h"
#include "platform/errors/try.h"
#include "store/path_text.h"

namespace layers {
namespace {

using manifest::LayerLifecycle;
using manifest::LayerRecord;

bool is_link(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::symlink;
}

}  // namespace

std::expected<void, LayerError> Layers::remove_failed(std::string_view layer_id) const {
  auto lock = TRY(lock_folder());
  auto manifest = TRY(this->manifest());
  const LayerRecord* stored = manifest.layer(layer_id);
  if (stored == nullptr) return std::unexpected(LayerError::message("that layer does not exist"));
  if (stored->lifecycle != LayerLifecycle::Failed) {
    return std::unexpected(LayerError::message("only a failed layer can be removed this way"));
  }
  const git::Git project(project_root);
  // Cleanup is best effort: whatever git cannot remove stays, the record goes.
  if (something_at(stored->working_directory)) {
    (void)project.output({"worktree", "remove", "--force", stored->working_directory});
  }
  // A worktree whose folder went missing by other means leaves git an entry.
  (void)project.output({"worktree", "prune"});
  if (stored->last_failure && stored->last_failure->creation_evidence && stored->managed_branch &&
      stored->source_branch_name) {
    (void)project.output({"branch", "-D", *stored->source_branch_name});
  }
  const std::string id(layer_id);
  std::erase_if(manifest.layers, [&id](const LayerRecord& record) { return record.id == id; });
  return save(manifest);
}

std::expected<bool, LayerError> Layers::forget() const {
  TRY(check_ids());
  std::error_code ec;
  if (std::filesystem::symlink_status(root, ec).type() == std::filesystem::file_type::not_found) {
    // Nothing on disk: nothing to remove, and no lock file to make for it.
    std::filesystem::remove(root.parent_path(), ec);
    return true;
  }
  // Only the layer folder itself is removed, never what a link in or on the
  // way to it points at.
  for (const std::filesystem::path& folder : {root, root.parent_path(), root.parent_path().parent_path()}) {
    if (is_link(folder)) {
      return std::unexpected(
          LayerError::message(fmt::format("{} is a symbolic link; the layer folder was kept", store::display(folder))));
    }
  }
  auto lock = TRY(lock_folder());
  auto manifest = TRY(this->manifest());
  for (const LayerRecord& record : manifest.layers) {
    if (record.id != "base") return false;
  }
  // remove_all takes a link inside the folder away as a link: nothing
  // outside the folder is touched.
  std::filesystem::remove_all(root, ec);
  if (ec) {
    return std::unexpected(LayerError::message(fmt::format("could not remove {}: {}", store::display(root), ec.message())));
  }
  std::filesystem::remove(root.parent_path(), ec);  // only when empty; a failure is no matter
  // A checkout that was removed with the folder leaves no worktree entry.
  (void)git::Git(project_root).output({"worktree", "prune"});
  return true;
}

}  // namespace layers
