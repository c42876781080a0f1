// The loading pass of file-tree and project-file nodes and what their
// background loads' results do to the view. The pass runs on every render
// and heartbeat: it only walks the document and starts loads for the
// nodes that are due; the reading happens off the UI thread.
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/loads/loads.h"
#include "korvale-desktop/canvas/files/files.h"

namespace korvale_desktop::canvas {
namespace {

namespace fn = file_nodes;

// The job structs own copies of what a load needs, so the background function reads neither the
// document nor the view state.
struct TreeJob {
  NodeId id;
  fn::Source source;
  std::optional<std::string> root;
  std::vector<std::string> expanded;
};
struct MediaJob {
  NodeId id;
  fn::Source source;
  std::string path;
  fn::MediaKind kind;
  // Revision of the media already held, or none. A load that answers `unchanged` leaves that media
  // in place.
  std::optional<std::string> known;
};
struct TextJob {
  NodeId id;
  fn::Source source;
  std::string path;
  // The tab at the moment the load started; apply_file_load compares it with the tab chosen by
  // then.
  std::uint8_t mode;
};

// Clears the media but keeps its image in `retired_images` until take_retired_images collects it.
// Media without an image is just cleared.
void retire(FileViews& views, std::optional<fn::Media>& media) {
  if (media && media->image) views.retired_images.push_back(std::move(media->image));
  media.reset();
}

}  // namespace

void Files::load_files() { load_files(Clock::now()); }

void Files::load_files(Clock::time_point now) {
  // This return also skips the sweep below, so existing states stay untouched while file nodes are
  // blocked.
  if (file_nodes_blocked()) return;
  const auto& doc = document();
  auto& views = views_;
  if (!views.trees.empty() || !views.files.empty()) {
    std::erase_if(views.trees, [&](const auto& entry) { return doc.find_node(entry.first) == nullptr; });
    for (auto it = views.files.begin(); it != views.files.end();) {
      if (doc.find_node(it->first) != nullptr) {
        ++it;
        continue;
      }
      // The image has to be moved out before the erase destroys the state that holds it.
      retire(views, it->second.media);
      it = views.files.erase(it);
    }
  }

  std::vector<TreeJob> trees;
  std::vector<MediaJob> media;
  std::vector<TextJob> texts;
  for (const auto& node : doc.nodes) {
    if (node.kind != model::NodeKind::FileTree && node.kind != model::NodeKind::ProjectFile) continue;
    if (node.kind == model::NodeKind::ProjectFile && !node.project_file_path) continue;
    auto source = node_files_source(node.id);
    if (!source) continue;
    if (node.kind == model::NodeKind::FileTree) {
      auto& state = views.trees[node.id];
      // `loading` is set before the job starts, so a second pass skips the node until the result
      // is applied. An empty `loaded` makes the node due at once; otherwise a read stamped at t is
      // still fresh at t + 5000 ms and due at t + 5001 ms.
      if (state.loading || !fn::due(state.loaded, now)) continue;
      state.loading = true;
      trees.push_back({node.id, std::move(*source), node.file_tree_root, node.file_tree_expanded});
      continue;
    }
    auto [at, fresh] = views.files.try_emplace(node.id);
    auto& state = at->second;
    // A file seen for the first time opens on the tab it was left on.
    if (fresh) state.mode = static_cast<std::uint8_t>(node.file_view);
    if (state.loading || !fn::due(state.loaded, now)) continue;
    state.loading = true;
    const std::string& path = *node.project_file_path;
    const auto kind = fn::media_kind(path);
    if (kind == fn::MediaKind::Text) {
      texts.push_back({node.id, std::move(*source), path, state.mode});
    } else {
      media.push_back({node.id, std::move(*source), path, kind,
                       state.media ? std::optional(state.media->revision) : std::nullopt});
    }
  }

  for (auto& job : trees) {
    deps_.in_background([this, job = std::move(job)]() -> std::function<void()> {
      // A root that cannot be resolved becomes a load with an error, so it still reaches
      // apply_tree_load and clears `loading`. The returned function is the part that touches the
      // view.
      const auto below = fn::tree_source(job.source, job.root);
      auto load = below ? fn::load_tree(*below, job.expanded) : fn::TreeLoad{.error = below.error().text()};
      return [this, id = job.id, load = std::move(load)]() mutable {
        apply_tree_load(id, std::move(load));
      };
    });
  }
  for (auto& job : media) {
    deps_.in_background([this, job = std::move(job)]() -> std::function<void()> {
      auto load = fn::load_media(job.source, job.path, job.kind, job.known);
      return [this, id = job.id, load = std::move(load)]() mutable {
        apply_media_load(id, std::move(load));
      };
    });
  }
  for (auto& job : texts) {
    deps_.in_background([this, job = std::move(job)]() -> std::function<void()> {
      auto load = fn::load_text(job.source, job.path, job.mode);
      return [this, id = job.id, mode = job.mode, load = std::move(load)]() mutable {
        apply_file_load(id, mode, std::move(load));
      };
    });
  }
}

void Files::apply_tree_load(NodeId id, fn::TreeLoad load) {
  const auto found = views_.trees.find(id);
  // The pass erased the state of a node removed meanwhile, so its late result is dropped here.
  if (found == views_.trees.end()) return;
  auto& state = found->second;
  state.listings = std::move(load.listings);
  state.badges = std::move(load.badges);
  state.error = std::move(load.error);
  state.loading = false;
  // The time counts from the result's arrival, not the load's start, and a failed load is stamped
  // too, so it is not retried on every pass.
  state.loaded = Clock::now();
  redraw();
}

void Files::apply_media_load(NodeId id, fn::MediaLoad load) {
  const auto found = views_.files.find(id);
  if (found == views_.files.end()) return;
  auto& state = found->second;
  state.loading = false;
  state.loaded = Clock::now();
  state.error = std::move(load.error);
  // An error drops the old picture, `unchanged` keeps it, and anything else replaces it after
  // retiring the old image.
  if (state.error) {
    retire(views_, state.media);
  } else if (!load.unchanged) {
    retire(views_, state.media);
    state.media = std::move(load.media);
  }
  redraw();
}

void Files::apply_file_load(NodeId id, std::uint8_t mode, fn::FileLoad load) {
  const auto found = views_.files.find(id);
  if (found == views_.files.end()) return;
  auto& state = found->second;
  // The badge is taken even when the texts below are discarded for belonging to another tab.
  state.badge = load.badge;
  state.loading = false;
  // For example, a load started on tab 0 that returns after a press on tab 1 leaves the texts
  // alone and the node due.
  if (state.mode != mode) {
    // The user chose another view meanwhile: the next pass reads that one.
    state.loaded.reset();
  } else {
    state.text = std::move(load.text);
    state.diff = std::move(load.diff);
    state.error = std::move(load.error);
    state.loaded = Clock::now();
    // An open edit is told of the new disk text, not replaced by it, so typed text survives a
    // reload. A load without text leaves the edit alone.
    if (state.edit && state.text) state.edit->take_disk(*state.text);
  }
  redraw();
}

std::vector<fn::Image> Files::take_retired_images() {
  std::vector<fn::Image> out;
  // The swap empties the list, so each retired image is handed out once.
  out.swap(views_.retired_images);
  return out;
}

}  // namespace korvale_desktop::canvas
