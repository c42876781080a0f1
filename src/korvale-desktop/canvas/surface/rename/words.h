// Editing a label's or text block's words in place (words.cpp): the
// multi-line field made when the words port starts an edit, its text handed
// to the port as it changes, the edit ended on Enter or Escape or by a press
// on the canvas, and the field drawn over the node where the canvas shows it.
// It reads the words and document ports; an end is an event the surface
// routes, the field's own come back through its Reach.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "korvale-desktop/canvas/surface/rename/edit_ended.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_area_field.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class WordsPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::rename {

inline constexpr float kWordsFieldTextSize = 14;  // window pixels

class Words {
 public:
  explicit Words(std::shared_ptr<WordsPort> port = nullptr, std::shared_ptr<DocumentPort> document = nullptr)
      : port_(std::move(port)), document_(std::move(document)) {}

  void start(model::NodeId node);
  std::optional<Ended> event(const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window);
  // Ends an edit on a press on the canvas, stored; none when no edit ran
  // (else the press does nothing else).
  std::optional<Ended> finish_on_press(gui::Window& window);
  // The field over its node, while the canvas `area` is known.
  std::optional<gui::Element> view(const std::optional<gui::Bounds>& area, gui::Window& window, gui::App& app);

  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> words_field;
  gui::Subscription subscription;
  uint64_t serial = 0;                 // the edit the field was made for
  gui::FocusHandle canvas_focus;       // where the keys go when it ends
  surface::Reach<Words, Ended> reach;  // set by the surface that shows the field

 private:
  Ended end(std::optional<std::string> refused, gui::Window& window);

  std::shared_ptr<WordsPort> port_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::rename
