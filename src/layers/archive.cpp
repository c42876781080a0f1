// Archiving a layer (its work committed to its branch, its checkout
// removed) and restoring it.
#include <fmt/format.h>

#include "layers/layers.h"
#include "layers/something_at.h"
#include "platform/errors/try.h"

namespace layers {
namespace {

using manifest::LayerLifecycle;
using manifest::LayerRecord;

// The identity of an archive commit in a repository that has none.
constexpr const char* kArchiveEmail = "korvale@localhost";

std::unexpected<LayerError> refuse(std::string text) { return std::unexpected(LayerError::message(std::move(text))); }
std::unexpected<LayerError> git_failed(git::GitError error) { return std::unexpected(LayerError::git(std::move(error))); }

// Commits whatever the layer's checkout holds that its branch does not.
std::expected<void, LayerError> commit_the_work(const LayerRecord& record) {
  const git::Git layer(record.working_directory);
  auto status = layer.run({"status", "--porcelain"});
  if (!status) return git_failed(status.error());
  if (status->empty()) return {};
  if (auto added = layer.run({"add", "-A"}); !added) return git_failed(added.error());
  std::vector<std::string> args;
  auto email = layer.run({"config", "user.email"});
  if (!email || email->empty()) args = {"-c", "user.name=Korvale", "-c", std::string("user.email=") + kArchiveEmail};
  args.insert(args.end(), {"commit", "--no-verify", "-m", fmt::format("WIP: {} archived from Korvale", record.display_name)});
  if (auto committed = layer.run(args); !committed) return git_failed(committed.error());
  return {};
}

}  // namespace

std::expected<void, LayerError> Layers::archive(std::string_view layer_id, bool agents_running) const {
  LayerRecord record;
  {
    // Held over the git steps too: nothing may switch to this layer while
    // its checkout is going away.
    auto lock = TRY(lock_folder());
    auto manifest = TRY(this->manifest());
    LayerRecord* stored = manifest.layer(layer_id);
    if (stored == nullptr) return refuse("that layer does not exist");
    if (stored->id == "base") return refuse("the base layer cannot be archived");
    if (stored->lifecycle != LayerLifecycle::Available) return refuse("only an available layer can be archived");
    if (manifest.active_layer_id == layer_id) return refuse("switch to another layer before archiving this one");
    if (agents_running) return refuse("stop the agents in this layer before archiving it");
    if (auto committed = commit_the_work(*stored); !committed) return committed;
    if (auto removed = git::Git(project_root).run({"worktree", "remove", stored->working_directory}); !removed) {
      return git_failed(removed.error());
    }
    stored->lifecycle = LayerLifecycle::Archived;
    record = *stored;
    if (auto saved = save(manifest); !saved) return saved;
  }
  // The database's delete hook runs after the save and outside the lock:
  // its outcome is ignored, and it may take minutes.
  auto config = setup::load_config(project_root);
  if (config && config->database && config->database->delete_ && check_layer_id(record.id)) {
    (void)setup::run_setup(*config->database->delete_, project_root, record.terminal_env(),
                           layer_state_dir(record.id) / "setup.log", setup_limit);
  }
  return {};
}

std::expected<void, LayerError> Layers::restore(std::string_view layer_id) const {
  auto lock = TRY(lock_folder());
  auto manifest = TRY(this->manifest());
  LayerRecord* stored = manifest.layer(layer_id);
  if (stored == nullptr) return refuse("that layer does not exist");
  if (stored->lifecycle != LayerLifecycle::Archived) return refuse("only an archived layer can be restored");
  if (!stored->source_branch_name) return refuse("this layer has no branch to restore");
  if (something_at(stored->working_directory)) return refuse("a directory is already in the way of this layer");
  auto added = git::Git(project_root).run({"worktree", "add", stored->working_directory, *stored->source_branch_name});
  if (!added) return git_failed(added.error());
  stored->lifecycle = LayerLifecycle::Available;
  stored->last_failure.reset();
  return save(manifest);
}

}  // namespace layers
