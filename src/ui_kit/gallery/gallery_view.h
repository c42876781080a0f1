// The gallery's one view: palette swatches and a sheet of control shells
// that keeps keyboard focus inside it.
#pragma once

#include <string>

#include "platform/gui/window.h"
#include "ui_tokens/theme.h"

namespace gallery {

inline constexpr const char* kKeyContext = "GallerySheet";

class GalleryView {
 public:
  GalleryView(gui::Cx<GalleryView>& cx, ui_tokens::Theme theme);
  gui::Element render(gui::Window& window, gui::Cx<GalleryView>& cx);

 private:
  ui_tokens::Theme theme_;
  gui::FocusHandle sheet_focus_;
};

}  // namespace gallery
