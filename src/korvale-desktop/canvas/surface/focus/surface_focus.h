// The surface's own places for the keyboard, made once with it: the canvas
// root (where the keys go back to, handed to each overlay), the terminal
// input layer (the keys of an entered terminal or portal), the tool bar,
// the zoom group and the confirmation dialog.
//
//   window.focus(surface.focus().keys_home(surface.focused_terminal().has_value()));
#pragma once

#include "platform/gui/app.h"

namespace korvale_desktop::canvas::surface {

class SurfaceFocus {
 public:
  explicit SurfaceFocus(gui::App& app)
      : canvas_(app.focus_handle()),
        input_(app.focus_handle()),
        toolbar_(app.focus_handle()),
        zoom_(app.focus_handle()),
        confirm_(app.focus_handle()) {}

  const gui::FocusHandle& canvas() const { return canvas_; }
  const gui::FocusHandle& input() const { return input_; }
  const gui::FocusHandle& toolbar() const { return toolbar_; }
  const gui::FocusHandle& zoom() const { return zoom_; }
  const gui::FocusHandle& confirm() const { return confirm_; }
  // Where the keys belong: the input layer while something is entered.
  const gui::FocusHandle& keys_home(bool entered) const { return entered ? input_ : canvas_; }

 private:
  gui::FocusHandle canvas_, input_, toolbar_, zoom_, confirm_;
};

}  // namespace korvale_desktop::canvas::surface
