// What the layer chip, its menu and the new-layer form read of the canvas's
// layers: the chips the workbench listed when it opened the canvas, and the
// layer whose merge test runs anywhere in the program.
//
// Abstract so the chip is drawn in tests from a fixed list
// (testing::LayerFake). The real implementation is canvas::ViewPort.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"

namespace korvale_desktop::canvas::surface {

class LayerPort {
 public:
  virtual ~LayerPort() = default;

  // None active (or none at all): no layer chip.
  virtual std::vector<LayerChip> layer_chips() = 0;
  // The layer whose merge test runs, if one does.
  virtual std::optional<std::string> merge_test_layer() = 0;
};

}  // namespace korvale_desktop::canvas::surface
