// The layer chip over the canvas, its menu (layer_chip.cpp) and the
// new-layer form (layer_form.cpp, layer_form_view.cpp). Neither changes a
// layer itself: a chosen row or a filled form becomes a LayerAction event,
// which the workbench carries out and answers with a notice or a reopened
// canvas. With machines attached, a note stands in the chip's place. It
// reads the layer port and the document; what its handlers ask of the
// surface comes back as a LayerChipEvent through the Reach it is handed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class LayerPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::layer_chip {

// The chip's distance from the canvas's bottom when it steps aside from a
// node's title: above the usage chip.
inline constexpr float kChipBottomAside = 56;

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

// What a handler of the chip, its menu or the form asks of the surface.
// The chip was pressed: the surface turns the menu with what it knows of
// the usage panel the menu replaces.
struct ChipPressed {};
// The hidden chip was pressed: the palette opens on the layer commands.
struct LayerCommandsAsked {};
// The form was sent without a name: the surface says so.
struct FormRefused {
  std::string notice;
};
// A row or the form chose an action (the menu is closed): the surface
// emits it.
using LayerChipEvent = std::variant<ChipPressed, LayerCommandsAsked, FormRefused, LayerAction>;

class LayerChipOverlay {
 public:
  explicit LayerChipOverlay(std::shared_ptr<LayerPort> port = nullptr, std::shared_ptr<DocumentPort> document = nullptr)
      : port_(std::move(port)), document_(std::move(document)) {}

  // The layer port's chips (none without one), and whether the chip shows.
  std::vector<LayerChip> chips_shown() const;
  bool shows_chip() const;
  // `replacing`: while the usage panel is open, where the keys were when
  // it opened, for when the menu closes; the surface closes the panel.
  void toggle_menu(std::optional<gui::FocusId> replacing, bool usage_open, gui::Window& window);
  // True when the menu was open (and is closed now).
  bool close_menu();
  void open_form(gui::Window& window, gui::App& app);
  std::optional<LayerChipEvent> finish_form(gui::Window& window, gui::App& app);
  void cancel_form(gui::Window& window);
  std::optional<LayerChipEvent> form_event(const ui_kit::text_field::TextFieldEvent& e, gui::Window& window,
                                           gui::App& app);
  std::optional<gui::Element> view(gui::Window& window, gui::App& app);
  std::optional<gui::Element> form_view(gui::App& app) const;

  bool menu_open = false;
  // Where the keys were when the menu opened, for when it closes.
  std::optional<gui::FocusId> return_to;
  std::optional<NewLayerForm> new_form;
  gui::FocusHandle canvas_focus;                           // where the keys go when the form ends
  surface::Reach<LayerChipOverlay, LayerChipEvent> reach;  // set by the surface that shows the chip

 private:
  std::optional<gui::Element> hidden_view(gui::Window& window, gui::App& app) const;
  bool machines_attached() const;
  // Whether the chip with this label, in its corner, would stand over a
  // node's title bar; the frame placed where it hides none.
  bool covers_a_title(std::string_view label) const;
  gui::Block placed_frame(bool aside) const;

  std::shared_ptr<LayerPort> port_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::layer_chip
