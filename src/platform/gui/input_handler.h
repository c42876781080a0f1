// What a focused text input answers to the input method, in UTF-16 ranges.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/geometry.h"
#include "platform/gui/utf16.h"

namespace gui {

class Window;

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual std::optional<std::string> text_for_range(Utf16Range range) = 0;
  virtual std::optional<Utf16Range> selected_text_range() = 0;
  virtual std::optional<Utf16Range> marked_text_range() = 0;
  virtual void unmark_text() = 0;
  // Replaces the range (or the marked text, else the selection) with text.
  virtual void replace_text_in_range(std::optional<Utf16Range> range, const std::string& text) = 0;
  // Replaces like above and marks the new text as the composition; the new
  // selection is relative to the inserted text.
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, const std::string& text,
                                              std::optional<Utf16Range> new_selected) = 0;
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range) = 0;
  virtual std::optional<size_t> character_index_for_point(Point p) = 0;
};

}  // namespace gui
