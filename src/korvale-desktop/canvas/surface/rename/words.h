// Editing a label's or text block's words in place (words.cpp): the
// multi-line field made when the words port starts an edit, its text handed
// to the port as it changes, the edit ended on Enter or Escape or by a press
// on the canvas, and the field drawn over the node where the canvas shows it.
#pragma once

#include <cstdint>
#include <optional>

#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_area_field.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::rename {

inline constexpr float kWordsFieldTextSize = 14;  // window pixels

class Words {
 public:
  void start(CanvasSurface& s, model::NodeId node, gui::Cx<CanvasSurface>& cx);
  void event(CanvasSurface& s, const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window,
             gui::Cx<CanvasSurface>& cx);
  // Ends an edit on a press on the canvas, stored; true when one ran (the
  // press then does nothing else).
  bool finish_on_press(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> words_field;
  gui::Subscription subscription;
  uint64_t serial = 0;  // the edit the field was made for

 private:
  void end(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
};

}  // namespace korvale_desktop::canvas::surface::rename
