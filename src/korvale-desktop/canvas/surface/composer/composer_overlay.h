// The canvas surface's side of the prompt composer (composer_overlay.cpp):
// opened for the selected agents with Ctrl+Enter or the palette, it owns
// the prompt field while a composer is open, hands its text and caret to the
// composer port on every change and key, makes the edits the port asks for
// and draws the card (composer_view.h) over the canvas. Without a composer
// port it opens nothing. It reads the composer port and the document (the
// selection, the palette); what the surface must do after a step (say a
// notice, take the keys back when the composer ends) comes back to it as a
// ComposerEvent through the Reach it is handed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/surface/composer/composer_port.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_area_field.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
}

namespace korvale_desktop::canvas::surface::composer {

// What a step of the composer asks of the surface: the port's words as
// its notice, and once the composer ended, the keys back on the canvas and
// a draw of the canvas.
struct ComposerEvent {
  std::optional<std::string> notice;
  bool ended = false;
};

class ComposerOverlay {
 public:
  explicit ComposerOverlay(std::shared_ptr<ComposerPort> port = nullptr,
                           std::shared_ptr<DocumentPort> document = nullptr)
      : port(std::move(port)), document_(std::move(document)) {}

  // Opens the composer for the selected agents; what the notice says when
  // the port refuses.
  std::optional<std::string> open(gui::Window& window, gui::App& app);
  std::optional<ComposerEvent> event(const ui_kit::text_area_field::TextAreaEvent& e, gui::App& app);
  std::optional<gui::Element> view();

  std::shared_ptr<ComposerPort> port;
  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> prompt_field;
  gui::Subscription subscription;
  surface::Reach<ComposerOverlay, ComposerEvent> reach;  // set by the surface that shows the composer

 private:
  void edit_field(const std::optional<FieldEdit>& edit, gui::App& app, std::optional<bool> completing = std::nullopt);
  std::optional<ComposerEvent> send(const std::string& text, gui::App& app);
  ComposerEvent end(std::optional<std::string> notice = std::nullopt);

  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::composer
