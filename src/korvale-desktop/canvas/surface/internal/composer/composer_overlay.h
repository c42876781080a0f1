// The canvas surface's side of the prompt composer (composer_overlay.cpp):
// opened for the selected agents with Ctrl+Enter or the palette, it owns
// the prompt field while a composer is open, hands its text and caret to the
// composer port on every change and key, makes the edits the port asks for
// and draws the card (composer_view.h) over the canvas. Without a composer
// port it opens nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/surface/composer/composer_port.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_area_field.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::composer {

class ComposerOverlay {
 public:
  explicit ComposerOverlay(std::shared_ptr<ComposerPort> port = nullptr) : port(std::move(port)) {}

  void open(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void event(CanvasSurface& s, const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window,
             gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);

  std::shared_ptr<ComposerPort> port;
  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> prompt_field;
  gui::Subscription subscription;

 private:
  void edit_field(CanvasSurface& s, const std::optional<FieldEdit>& edit, gui::Cx<CanvasSurface>& cx,
                  std::optional<bool> completing = std::nullopt);
  void send(CanvasSurface& s, const std::string& text, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void end(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
};

}  // namespace korvale_desktop::canvas::surface::composer
