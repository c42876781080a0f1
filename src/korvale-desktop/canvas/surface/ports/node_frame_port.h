// What the painter's frames need beyond the document for notes, file trees,
// project files and portals: starting the loads file nodes still need,
// filling their part of a node's frame, and the pictures no longer shown.
//
// Abstract so the surface paints in tests without a canvas view (no test
// double: without one those nodes show their placeholders). The real
// implementation is canvas::ViewPort.
#pragma once

#include <memory>
#include <vector>

#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "platform/gui/element.h"

namespace korvale_desktop::canvas::surface {

class NodeFramePort {
 public:
  virtual ~NodeFramePort() = default;

  // Cheap when none is due.
  virtual void load_files() = 0;
  // The note or file part of a node's frame (`cell`: a monospace cell's
  // width at zoom 1).
  virtual void file_frame(const model::StoredNode& node, node_views::NodeFrame& frame, float cell) = 0;
  // The portal part of a portal node's frame; keeps the pictures of a
  // portal on screen coming.
  virtual void portal_frame(const model::StoredNode& node, node_views::NodeFrame& frame) = 0;
  // Pictures no longer shown, which the window's image cache may drop.
  virtual std::vector<std::shared_ptr<const gui::Image>> take_retired_images() = 0;
};

}  // namespace korvale_desktop::canvas::surface
