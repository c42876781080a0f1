#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "host_wire/bridge.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"

// The canvas's layers: the task layer it is shown on, none for the base;
// the key its notes, peers and bridge go by; and the list the chip and its
// menu show, set by the workbench when it opens the canvas. The view owns
// it:
//
//   if (const auto& layer = view.layers().shown()) use(layer->working_directory);
//   view.layers().set_chips(std::move(chips));   // redraws
namespace korvale_desktop::canvas {

class CanvasLayers {
 public:
  CanvasLayers(host_wire::bridge::LayerKey key, std::optional<OpenedLayer> shown, std::function<void()> redraw)
      : key_(std::move(key)), shown_(std::move(shown)), redraw_(std::move(redraw)) {}
  CanvasLayers(const CanvasLayers&) = delete;
  CanvasLayers& operator=(const CanvasLayers&) = delete;

  const std::optional<OpenedLayer>& shown() const { return shown_; }
  const host_wire::bridge::LayerKey& key() const { return key_; }
  const std::vector<surface::LayerChip>& chips() const { return chips_; }
  void set_chips(std::vector<surface::LayerChip> chips);

 private:
  host_wire::bridge::LayerKey key_;
  std::optional<OpenedLayer> shown_;
  std::vector<surface::LayerChip> chips_;
  std::function<void()> redraw_;
};

}  // namespace korvale_desktop::canvas
