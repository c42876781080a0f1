#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/running_agents/agents_elsewhere.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "layers/layers.h"
#include "model/registry_file.h"
#include "platform/sys/thread_set.h"
#include "store/paths.h"

// A canvas's layers as the workbench opens and removes canvases
// (layers/layer_open.cpp, layers/layer_removal.cpp).
namespace korvale_desktop::workbench {

// The chips of a manifest's layers: every record, by ascending creation
// order (equal orders keep manifest order), the active one marked.
std::vector<canvas::surface::LayerChip> layer_chips(const ::layers::manifest::LayerManifest& manifest);

// What opening a canvas makes of its layers: the chips for its view and,
// when the manifest makes a task layer active and available, that layer
// shown in `opened` in place of the base. A manifest or layer document
// that cannot be read leaves the base shown and gives the notice.
struct LayerOpening {
  std::vector<canvas::surface::LayerChip> chips;
  std::optional<std::string> notice;
};
LayerOpening open_active_layer(const ::layers::Layers& layers, const model::registry::VirtualCanvas& entry,
                               canvas::OpenedDocument& opened);

// The layer of that id in `opened` in place of the base, as the active one
// opens there: false, `opened` as it was, for a canvas kept on another
// machine, a manifest that does not read, or a layer that is not there and
// available or whose document cannot be read.
bool open_layer(const ::layers::Layers& layers, const model::registry::VirtualCanvas& entry, std::string_view id,
                canvas::OpenedDocument& opened);

// The agents of the canvas's documents its view does not show, with their
// sessions and accounts: the base's while `shown` is a task layer, and every
// other layer's, read from their files (one that cannot be read gives none).
std::vector<canvas::running_agents::AgentElsewhere> agents_not_shown(const ::layers::Layers& layers,
                                                                     const model::registry::VirtualCanvas& entry,
                                                                     const model::WorkspaceDocument& base,
                                                                     const std::optional<canvas::OpenedLayer>& shown);

// The removal's layer check (layer_removal.cpp): for each canvas of this
// computer whose layers other than the base are not all archived, "{name}
// ({layer names})"; a canvas whose layer list cannot be read is held back
// too, since its worktrees cannot be told.
std::vector<std::string> layers_in_the_way(const store::StateRoot& root,
                                           const std::vector<model::registry::VirtualCanvas>& canvases);
// Removes a removed canvas's merge-test checkout, then forgets its layers,
// on a thread of `threads`; failures are only logged.
void forget_layers(::layers::Layers layers, sys::ThreadSet& threads);

}  // namespace korvale_desktop::workbench
