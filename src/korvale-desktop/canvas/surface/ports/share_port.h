// Sharing files with the canvas's agents: dropped or pasted files and
// clipboard pictures, onto the canvas at a point in canvas units (cards) or
// into a terminal (its paths typed). Runs in the background; the canvas's
// notice tells the outcome.
//
// Abstract so drops are tested by what was asked (testing::ShareRecorder). The
// real implementation is canvas::Files.
#pragma once

#include <optional>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "korvale-desktop/canvas/file_nodes/share/share.h"
#include "model/node.h"

namespace korvale_desktop::canvas::surface {

class SharePort {
 public:
  virtual ~SharePort() = default;

  virtual void share_files(std::optional<model::NodeId> target, std::optional<app_core::Point> at,
                           std::vector<share::Item> items) = 0;
};

}  // namespace korvale_desktop::canvas::surface
