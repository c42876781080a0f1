#include "korvale-desktop/workbench/usage_projects/layer_folders.h"

#include <fmt/format.h>

#include <algorithm>

#include "layers/layers.h"
#include "layers/manifest/manifest.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace korvale_desktop::workbench {

std::vector<FolderName> layer_folder_names(const std::filesystem::path& state_root,
                                           const model::registry::WorkspaceGroupDocument& registry) {
  std::vector<FolderName> names;
  for (const auto& workspace : registry.virtual_workspaces) {
    for (const auto* canvas : model::registry::all_canvases(workspace)) {
      if (canvas->remote_host || canvas->project_root.empty()) continue;
      const ::layers::Layers layers(state_root, canvas->storage_id, canvas->storage_canvas_id, canvas->project_root);
      if (!layers.ids_are_plain()) continue;
      // Read only: a file that does not read is the layer actions' to set aside.
      auto bytes = store::read_file(layers.manifest_path());
      if (!bytes || !*bytes) continue;
      auto manifest = ::layers::manifest::parse(**bytes);
      if (!manifest) continue;
      const std::string project(canvas::surface::usage_panel::project_key(canvas->project_root));
      for (const auto& record : manifest->layers) {
        if (record.id == "base" || record.working_directory.empty()) continue;
        if (std::ranges::find(names, record.working_directory, &FolderName::folder) != names.end()) continue;
        names.push_back({record.working_directory, fmt::format("{} \u00b7 {}", project, record.display_name)});
      }
    }
  }
  return names;
}

std::shared_ptr<const std::vector<FolderName>> LayerFolders::names() {
  asked_.store(true);
  std::lock_guard lock(shared_->mutex);
  return shared_->names;
}

void LayerFolders::refresh_if_due(const model::registry::WorkspaceGroupDocument& registry,
                                  const std::filesystem::path& state_root,
                                  const std::function<void(std::function<void()>)>& post) {
  const auto now = std::chrono::steady_clock::now();
  // The first read comes unasked, at start, so that the panel's first
  // opening already names the layers.
  if ((read_once_ && !asked_.load()) || reading_->load()) return;
  if (read_once_ && now - read_at_ < kRefreshEvery) return;
  asked_.store(false);
  read_once_ = true;
  read_at_ = now;
  reading_->store(true);
  post([registry, state_root, shared = shared_, reading = reading_] {
    auto read = std::make_shared<const std::vector<FolderName>>(layer_folder_names(state_root, registry));
    {
      std::lock_guard lock(shared->mutex);
      shared->names = std::move(read);
    }
    reading->store(false);
  });
}

}  // namespace korvale_desktop::workbench
