// The gallery's one view: every kit widget on a dark and on a light panel
// side by side, each panel a sheet that keeps keyboard focus inside it.
#pragma once

#include <array>
#include <string>

#include "platform/gui/window.h"
#include "ui_kit/data_table.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/theme.h"

namespace ui_kit::gallery {

inline constexpr const char* kKeyContext = "GallerySheet";

// What one panel's controls show; their handlers change it.
struct PanelState {
  std::string prefix;  // "dark" or "light": ids start with it
  ui_tokens::Palette palette;
  gui::FocusHandle focus;
  gui::Handle<ui_kit::text_field::TextField> name;
  gui::Handle<ui_kit::text_field::TextField> password;
  gui::Handle<ui_kit::text_area_field::TextAreaField> notes;
  size_t tab = 1;
  bool check = true;
  size_t radio = 0;
  bool chip = true;
  size_t selected_row = 0;
  bool expanded = true;
  bool table = false;
  std::string table_selected = "Task 3";
  ui_kit::charts::data_table::SortState sort{2, true};
  ui_kit::motion::Sheet sheet;
  int clicks = 0;
};

class GalleryView {
 public:
  GalleryView(gui::Cx<GalleryView>& cx, ui_tokens::Theme theme);
  gui::Element render(gui::Window& window, gui::Cx<GalleryView>& cx);

  std::array<PanelState, 2> panels;

 private:
  gui::Element panel(size_t index, gui::Window& window, gui::Cx<GalleryView>& cx);
  ui_tokens::Theme theme_;
  gui::FocusHandle root_focus_;
  std::array<gui::Subscription, 6> subscriptions_;
};

}  // namespace ui_kit::gallery
