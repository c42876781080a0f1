// The agent sheet as a window draws it: the entity that owns the sheet's
// four text fields, hands their texts and the controls' changes to the
// canvas view, and runs the session search off the UI thread. One panel is
// made per opening of the sheet and dropped with it, so a search it runs
// ends with it; the view's own check drops an answer for another opening.
//
//   panel = app.create<AgentSheetPanel>(view, palette);
//   outer.child(gui::view(panel));
#pragma once

#include <memory>

#include "korvale-desktop/canvas/canvas_view.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas {

class AgentSheetPanel {
 public:
  AgentSheetPanel(gui::Cx<AgentSheetPanel>& cx, std::shared_ptr<CanvasView> view, const ui_tokens::Palette& palette);

  gui::Element render(gui::Window& window, gui::Cx<AgentSheetPanel>& cx);
  // The opening of the sheet this panel draws.
  uint64_t serial() const { return serial_; }

 private:
  void find(gui::Cx<AgentSheetPanel>& cx);

  std::shared_ptr<CanvasView> view_;
  ui_tokens::Palette palette_;
  uint64_t serial_ = 0;
  bool focused_ = false;
  gui::FocusHandle focus_;
  gui::Handle<ui_kit::text_field::TextField> name_;
  gui::Handle<ui_kit::text_field::TextField> arguments_;
  gui::Handle<ui_kit::text_field::TextField> session_;
  gui::Handle<ui_kit::text_field::TextField> filter_;
  std::vector<gui::Subscription> subscriptions_;
  gui::Task<void> search_;
};

}  // namespace korvale_desktop::canvas
