/*
 * Tells which layer an action names and which chip in a list is active.
 */
#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"

#include <type_traits>

namespace korvale_desktop::canvas::surface {

std::optional<std::string> LayerAction::layer() const {
  return std::visit(
      [](const auto& a) -> std::optional<std::string> {
        using A = std::decay_t<decltype(a)>;
        // These two have no `layer` member, so the other branch must not be compiled for them; a
        // new action without one has to be listed here.
        if constexpr (std::is_same_v<A, layer_action::Create> || std::is_same_v<A, layer_action::StopMergeTest>) {
          return std::nullopt;
        } else {
          return a.layer;
        }
      },
      static_cast<const variant&>(*this));
}

// The first active chip wins. The pointer points into the caller's vector and is valid only while
// that stands unchanged.
const LayerChip* active_chip(const std::vector<LayerChip>& chips) {
  for (const LayerChip& chip : chips) {
    if (chip.active) return &chip;
  }
  return nullptr;
}

}  // namespace korvale_desktop::canvas::surface
