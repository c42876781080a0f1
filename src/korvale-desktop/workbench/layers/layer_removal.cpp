// What the layers of a canvas have to do with its removal: a canvas whose
// layers hold work is not removed until they are archived, and a removed
// canvas's layer state goes with it.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"

namespace korvale_desktop::workbench {

namespace {
constexpr const char* kLog = "korvale_desktop::workbench";
}  // namespace

std::vector<std::string> layers_in_the_way(const store::StateRoot& root,
                                           const std::vector<model::registry::VirtualCanvas>& canvases) {
  std::vector<std::string> blocked;
  for (const auto& canvas : canvases) {
    if (canvas.remote_host) continue;
    const ::layers::Layers layers(root.dir, canvas.storage_id, canvas.storage_canvas_id, canvas.project_root);
    auto manifest = layers.manifest();
    if (!manifest) {
      blocked.push_back(fmt::format("{} (its layer list could not be read)", canvas.name));
      continue;
    }
    std::string names;
    for (const auto& record : manifest->layers) {
      if (record.id == "base" || record.lifecycle == ::layers::manifest::LayerLifecycle::Archived) continue;
      if (!names.empty()) names += ", ";
      names += record.display_name;
    }
    if (!names.empty()) blocked.push_back(fmt::format("{} ({})", canvas.name, names));
  }
  return blocked;
}

void forget_layers(::layers::Layers layers, sys::ThreadSet& threads) {
  (void)threads.spawn("korvale-forget", [layers = std::move(layers)] {
    if (auto removed = layers.remove_scratch(); !removed) {
      diag::warn(kLog, "removed canvas's merge test checkout kept", {{"error", removed.error().text()}});
    }
    if (auto forgotten = layers.forget(); !forgotten) {
      diag::warn(kLog, "removed canvas's layers kept", {{"error", forgotten.error()}});
    } else if (!*forgotten) {
      diag::info(kLog, "removed canvas's layer state kept");
    }
  });
}

}  // namespace korvale_desktop::workbench
