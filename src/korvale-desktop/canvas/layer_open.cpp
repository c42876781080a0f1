// A canvas shown on one of its task layers: the layer's own document, and
// the key its notes, peers and bridge go by.
#include <fmt/format.h>

#include "app_core/registry/hosts.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/canvas_layers.h"
#include "korvale-desktop/canvas/open.h"

namespace korvale_desktop::canvas {

namespace {
constexpr std::string_view kLog = "canvas";
}  // namespace

// No layer and the layer "base" both give the plain key of the canvas; another layer adds its id,
// so key "k" with layer "t1" becomes "k@t1". Layers of one canvas are thus kept apart.
std::string layer_bridge_key(const model::registry::VirtualCanvas& entry, const std::optional<OpenedLayer>& layer) {
  if (!layer || layer->id == "base") return bridge_key(entry);
  return fmt::format("{}@{}", bridge_key(entry), layer->id);
}

// Works on its own copy of the document. Terminals become drafts without an agent session, so the
// layer doesn't take up the sessions of the source; other nodes stay as they are.
model::WorkspaceDocument layer_document(model::WorkspaceDocument source, std::string_view working_directory) {
  for (auto& node : source.nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    node.draft = true;
    node.agent_session.reset();
  }
  source.workspace.project_root = std::string(working_directory);
  return source;
}

std::expected<OpenedDocument, std::string> load_layer_canvas(OpenedDocument base,
                                                             const model::registry::VirtualCanvas& entry,
                                                             OpenedLayer layer, const std::filesystem::path& path) {
  // The document derived from the base is the fallback, used when the layer has no saved one or
  // its file was quarantined. layer is read here, before it is moved into the result at the end.
  OpenedDocument opened{layer_document(std::move(base.document), layer.working_directory), path, false, std::nullopt};
  auto loaded = model::workspace::load(path);
  if (!loaded) {
    const std::string why = loaded.error().text();
    // Only a quarantined file lets the layer start again from the base. Any other load error stops
    // the opening, so a file that is still in place isn't passed over for a fresh copy.
    if (loaded.error().kind != store::StoreError::Kind::Quarantined) {
      diag::warn(kLog, "layer canvas document unreadable; not opened", {{"path", path}, {"error", why}});
      return std::unexpected(fmt::format("Could not open {}: {}", entry.name, why));
    }
    diag::warn(kLog, "layer canvas document unreadable; opened from the base", {{"path", path}, {"error", why}});
  } else if (*loaded) {
    opened.document = std::move((*loaded)->document);
    opened.read_only = (*loaded)->newer;
  }
  // Runs after the choice, so it covers the saved document as well as the derived one.
  app_core::hosts::clear_stray_hosts(opened.document);
  opened.layer = std::move(layer);
  return opened;
}

void CanvasLayers::set_chips(std::vector<surface::LayerChip> chips) {
  chips_ = std::move(chips);
  if (redraw_) redraw_();
}

}  // namespace korvale_desktop::canvas
