// The arrangement library's reach into the canvas: the folder holding the
// arrangement files, saving nodes as a new arrangement, and stamping one.
//
// Abstract so the library runs in tests over a folder of their own
// (testing::ArrangementRecorder). The real implementation is canvas::CanvasArrangements.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "model/node.h"

namespace korvale_desktop::canvas::surface {

class ArrangementPort {
 public:
  virtual ~ArrangementPort() = default;

  // None: this canvas has no arrangements.
  virtual std::optional<std::filesystem::path> arrangement_base() = 0;
  // Saves the nodes (all when `ids` is empty); the notice to show.
  virtual std::string save_arrangement(const std::vector<model::NodeId>& ids, std::string_view name) = 0;
  // Stamps a listed arrangement, centred on a canvas point or placed in the
  // view; the notice to show.
  virtual std::string stamp_arrangement(std::string_view id, std::optional<app_core::Point> at) = 0;
};

}  // namespace korvale_desktop::canvas::surface
