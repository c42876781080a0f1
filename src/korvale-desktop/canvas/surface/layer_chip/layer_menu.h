// The rows of the layer menu, built afresh for every draw from the chips
// and the merge test under way, and dropped afterwards.
//
//   for (const LayerRow& row : layer_rows(chips, std::nullopt)) draw(row);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::surface {

enum class RowTone { Plain, Current, Accented, Danger };

struct LayerRow {
  std::string label;
  // None: the row is drawn faint and does not react.
  std::optional<LayerAction> action;
  std::string id;
  std::string_view hint;  // "✓" is drawn as the check icon
  RowTone tone = RowTone::Plain;
  ui_kit::icon::Icon icon = ui_kit::icon::Icon::Layer;
  friend bool operator==(const LayerRow&, const LayerRow&) = default;
};

inline constexpr std::string_view kCheckHint = "\u2713";

// One row per chip, the new-layer row, and, while a layer other than Base
// is active, the actions on it. `merge_test`: the name of the layer whose
// merge test runs anywhere in the program.
std::vector<LayerRow> layer_rows(const std::vector<LayerChip>& chips, const std::optional<std::string>& merge_test);

// Where the chip stands while machines are attached to the canvas: the
// words, and why they are hidden (its tooltip, and its name after the words).
inline constexpr std::string_view kLayersHidden = "Layers hidden: a machine is attached";
inline constexpr std::string_view kLayersHiddenWhy =
    "An attached machine's agents work in its own project folder, not in a layer, so layers are not shown and none "
    "can be made while a machine is attached. Detach the machine to get the layer chip back.";
// Said too when the palette has layer commands for the canvas.
inline constexpr std::string_view kLayersHiddenClick =
    "Click for the layer commands that still work: back to Base, restore, archive.";
// "Layers hidden: …" on Base, "Fix login · Layers hidden: …" on another layer.
std::string layers_hidden_label(const LayerChip& active);
// Whether the palette offers commands for these layers while machines are
// attached: another layer to switch to, restore or remove, or the active
// one not Base.
bool layer_commands_left(const std::vector<LayerChip>& chips);

// Whether the menu row's action is the marker that opens the new-layer
// form instead of being emitted.
bool is_new_layer_marker(const LayerAction& action);

}  // namespace korvale_desktop::canvas::surface
