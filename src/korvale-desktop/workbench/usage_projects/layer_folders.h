// The layers' checkouts of this computer's canvases by name, for the usage
// panel's projects: an agent working in a layer shows as "app · Fix login",
// not as the checkout's 32 hex digits. Read from the layer manifests without
// changing them (one that does not read names nothing), on the background
// executor: once at start, then again at most every kRefreshEvery while the
// panel asks.
//
//   LayerFolders folders;                                 // the workbench's
//   folders.refresh_if_due(registry, state_root, post);   // its heartbeat
//   auto named = folders.names();                         // the panel's
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "korvale-desktop/canvas/surface/usage/sections.h"
#include "model/registry.h"

namespace korvale_desktop::workbench {

using canvas::surface::usage_panel::FolderName;

inline constexpr std::chrono::seconds kRefreshEvery{15};

// Every task layer's checkout of the local canvases with a folder, labelled
// with the project folder's last component and the layer's name.
std::vector<FolderName> layer_folder_names(const std::filesystem::path& state_root,
                                           const model::registry::WorkspaceGroupDocument& registry);

class LayerFolders {
 public:
  // The names last read; null until the first read ends. Notes that they
  // were asked for.
  std::shared_ptr<const std::vector<FolderName>> names();
  // Reads them through `post` (a background job) when they never were, or
  // again when they were asked for since the last read and that read is
  // kRefreshEvery old. UI thread.
  void refresh_if_due(const model::registry::WorkspaceGroupDocument& registry, const std::filesystem::path& state_root,
                      const std::function<void(std::function<void()>)>& post);

 private:
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const std::vector<FolderName>> names;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::atomic<bool> asked_{false};
  std::shared_ptr<std::atomic<bool>> reading_ = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point read_at_{};
  bool read_once_ = false;
};

}  // namespace korvale_desktop::workbench
