// The layer chip over the canvas, its menu (layer_chip.cpp) and the
// new-layer form (layer_form.cpp, layer_form_view.cpp). Neither changes a
// layer itself: a chosen row or a filled form becomes a LayerAction event,
// which the workbench carries out and answers with a notice or a reopened
// canvas. With machines attached, a note stands in the chip's place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::layer_chip {

// The new-layer form's fields: most characters of the name and the branch.
inline constexpr uint64_t kLayerNameLimit = 64;
inline constexpr uint64_t kBranchLimit = 255;

// The new-layer form's hint about the branch field's text.
std::string new_layer_hint(std::string_view branch);

struct NewLayerForm {
  gui::FocusHandle focus;  // the card: Tab stays inside it
  gui::Handle<ui_kit::text_field::TextField> name;
  gui::Handle<ui_kit::text_field::TextField> branch;
  std::vector<gui::Subscription> subscriptions;
};

class LayerChipOverlay {
 public:
  // The layer port's chips (none without one), and whether the chip shows.
  std::vector<LayerChip> chips_shown(CanvasSurface& s);
  bool shows_chip(CanvasSurface& s);
  void toggle_menu(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Closes the menu and emits the action.
  void act(CanvasSurface& s, LayerAction action, gui::Cx<CanvasSurface>& cx);
  // True when the menu was open (and is closed now).
  bool close_menu(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  void open_form(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void finish_form(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void cancel_form(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void form_event(CanvasSurface& s, const ui_kit::text_field::TextFieldEvent& e, gui::Window& window,
                  gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> form_view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  bool menu_open = false;
  // Where the keys were when the menu opened, for when it closes.
  std::optional<gui::FocusId> return_to;
  std::optional<NewLayerForm> new_form;

 private:
  std::optional<gui::Element> hidden_view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
};

}  // namespace korvale_desktop::canvas::surface::layer_chip
