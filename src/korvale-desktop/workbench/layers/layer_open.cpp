// The layers of the canvas being shown: the chips its view lists, and
// which layer's document and checkout the view opens.
#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "store/file_io.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
using ::layers::manifest::LayerLifecycle;
using ::layers::manifest::LayerRecord;

// The layer's own document in `opened` in place of the base; why not when
// it cannot be read, the base left as it was.
std::optional<std::string> show_layer(const ::layers::Layers& layers, const model::registry::VirtualCanvas& entry,
                                      const LayerRecord& record, canvas::OpenedDocument& opened) {
  // This is the file that creating a layer writes before the switch to it, so a layer whose
  // document is gone fails in the load below and its caller falls back.
  const std::filesystem::path document = layers.layer_state_dir(record.id) / "canvas.json";
  canvas::OpenedLayer layer{record.id, record.working_directory, record.terminal_env(), record.display_name};
  auto shown = canvas::load_layer_canvas(opened, entry, std::move(layer), document);
  if (!shown) return shown.error();
  // The layer's document is built aside and moved over `opened` only here, past the error return
  // above.
  opened = std::move(*shown);
  return std::nullopt;
}

}  // namespace

std::vector<canvas::surface::LayerChip> layer_chips(const ::layers::manifest::LayerManifest& manifest) {
  // Pointers into `manifest` are sorted in place of its records, so the manifest keeps its own
  // order and no record is copied for the sort.
  std::vector<const ::layers::manifest::LayerRecord*> records;
  for (const auto& record : manifest.layers) records.push_back(&record);
  // Creation orders 2, 1, 1 for A, B, C give B, C, A: the tie keeps B before C.
  std::ranges::stable_sort(records, {}, [](const auto* r) { return r->creation_order; });
  std::vector<canvas::surface::LayerChip> chips;
  chips.reserve(records.size());
  for (const auto* r : records) {
    // The mark compares ids, so an active id that matches no record marks no chip.
    chips.push_back({r->id, r->display_name, r->id == manifest.active_layer_id, r->lifecycle});
  }
  return chips;
}

LayerOpening open_active_layer(const ::layers::Layers& layers, const model::registry::VirtualCanvas& entry,
                               canvas::OpenedDocument& opened) {
  LayerOpening out;
  // Canvases kept on another machine have their layers there.
  if (entry.remote_host) return out;
  auto manifest = layers.manifest();
  if (!manifest) {
    // Moved aside or newer: the base opens and nothing saves over it.
    out.notice = manifest.error().text();
    diag::warn(kLog, "layer list not read; the base layer opens", {{"error", *out.notice}});
    return out;
  }
  // Filled before the returns below, so the view lists the layers even when the base document is
  // the one that opens.
  out.chips = layer_chips(*manifest);
  const auto* active = manifest->active();
  // Only an available layer has a checkout to show; the base document
  // opens for the others.
  if (!active || active->id == "base" || active->lifecycle != LayerLifecycle::Available) return out;
  // Checked before show_layer, which forms a path from the layer's id.
  if (!layers.ids_are_plain()) return out;
  if (auto why = show_layer(layers, entry, *active, opened)) {
    out.notice = std::move(why);
    // The manifest still names the layer that failed to load, but the document on screen is the
    // base's, so the mark moves to the chip with id "base".
    for (auto& chip : out.chips) chip.active = chip.id == "base";
  }
  return out;
}

// Goes by the id given and ignores which layer the manifest calls active. A failed load is only
// logged here, since the caller gets no notice, just false.
bool open_layer(const ::layers::Layers& layers, const model::registry::VirtualCanvas& entry, std::string_view id,
                canvas::OpenedDocument& opened) {
  if (entry.remote_host || !layers.ids_are_plain()) return false;
  auto manifest = layers.manifest();
  if (!manifest) return false;
  const auto record = std::ranges::find(manifest->layers, id, &LayerRecord::id);
  // The end test must come first: the tests after it read through the iterator, which an unknown
  // id leaves at the end.
  if (record == manifest->layers.end() || record->id == "base" || record->lifecycle != LayerLifecycle::Available) {
    return false;
  }
  if (auto why = show_layer(layers, entry, *record, opened)) {
    diag::warn(kLog, "layer document not read", {{"layer", record->id}, {"error", *why}});
    return false;
  }
  return true;
}

std::vector<canvas::running_agents::AgentElsewhere> agents_not_shown(const ::layers::Layers& layers,
                                                                     const model::registry::VirtualCanvas& entry,
                                                                     const model::WorkspaceDocument& base,
                                                                     const std::optional<canvas::OpenedLayer>& shown) {
  using canvas::running_agents::agents_elsewhere;
  // False both when no layer is given and when it is the base. In either case the base document is
  // the one on screen, so its agents are not "elsewhere".
  const bool on_layer = shown && shown->id != "base";
  std::vector<canvas::running_agents::AgentElsewhere> out;
  // Taken from the document in memory before the returns below, so the base's agents are reported
  // even when the manifest cannot be read.
  if (on_layer) out = agents_elsewhere(base, canvas::bridge_key(entry));
  if (entry.remote_host || !layers.ids_are_plain()) return out;
  auto manifest = layers.manifest();
  if (!manifest) return out;
  for (const auto& record : manifest->layers) {
    // With A shown out of base, A and B, the base's agents came from `base` above and only B's
    // file is read. The lifecycle is not looked at, so an archived layer whose file still reads
    // counts too.
    if (record.id == "base" || (on_layer && record.id == shown->id)) continue;
    auto text = store::read_file(layers.layer_state_dir(record.id) / "canvas.json");
    // The outer test is for a failed read, the inner one for a read that gave no text.
    if (!text || !*text) continue;
    auto document = model::workspace::from_text(**text);
    if (!document) continue;
    auto agents = agents_elsewhere(*document, canvas::layer_bridge_key(entry, canvas::OpenedLayer{.id = record.id}));
    std::ranges::move(agents, std::back_inserter(out));
  }
  return out;
}

}  // namespace korvale_desktop::workbench
