// The gallery's widget groups, one function each, so that the program and
// the golden-image tests draw the same thing.
#pragma once

#include <functional>
#include <string>

#include "ui_kit/gallery/gallery_view.h"

namespace ui_kit::gallery {

// Turns a change of the panel's state into a handler that applies it to
// the view and draws again.
class Act {
 public:
  Act(gui::WeakHandle<GalleryView> view, size_t panel) : view_(std::move(view)), panel_(panel) {}
  gui::ClickHandler click(std::function<void(PanelState&)> change) const;
  void apply(gui::App& app, const std::function<void(PanelState&, gui::Cx<GalleryView>&)>& change) const;

 private:
  gui::WeakHandle<GalleryView> view_;
  size_t panel_;
};

struct Section {
  const char* name;  // the section's id after the panel prefix
  gui::Element (*build)(const PanelState& state, const Act& act, gui::Window& window);
};

// Every section in the order the panel shows them.
const std::vector<Section>& sections();

}  // namespace ui_kit::gallery
