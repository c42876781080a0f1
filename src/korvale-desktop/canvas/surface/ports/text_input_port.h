// The input method's text into a note or project file edited in place: the
// committed text, the composition and its end, the composing text's length
// in UTF-16 units, and where the edit's caret is for the candidate window.
//
// Abstract so the surface's input handler runs without a canvas view behind
// it (no test double: tested through canvas::ViewPort). The real
// implementation is canvas::ViewPort.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app_core/canvas/geometry.h"

namespace korvale_desktop::canvas::surface {

class TextInputPort {
 public:
  virtual ~TextInputPort() = default;

  virtual void edit_commit(const std::string& text) = 0;
  virtual void edit_mark(const std::string& text) = 0;
  virtual void edit_unmark() = 0;
  virtual std::optional<size_t> edit_marked_length() = 0;
  virtual std::optional<app_core::Rect> edit_caret() = 0;
};

}  // namespace korvale_desktop::canvas::surface
