// The canvas surface's side of a note or project file edited in place: the
// keyboard focus and input layer the edit holds, its keys with the
// clipboard work they ask for, and the input method, which is only ever
// shown the composing text, never the edited document.
#include "korvale-desktop/canvas/surface/internal/nodes/text_edit.h"

#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/internal/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface::nodes {

namespace {

// Ranges the input method gives are never trusted: the edit's own caret,
// selection and composing range decide where text goes.
class EditText final : public gui::InputHandler {
 public:
  EditText(gui::WeakHandle<CanvasSurface> surface, gui::App& app) : surface_(surface), app_(&app) {}
  std::optional<std::string> text_for_range(gui::Utf16Range) override { return std::nullopt; }
  std::optional<gui::Utf16Range> selected_text_range() override { return gui::Utf16Range{0, 0}; }
  std::optional<gui::Utf16Range> marked_text_range() override {
    std::optional<gui::Utf16Range> out;
    surface_.update(*app_, [&](CanvasSurface& s, gui::Cx<CanvasSurface>&) {
      const auto& input = s.ports().text_input;
      if (auto n = input ? input->edit_marked_length() : std::nullopt) out = gui::Utf16Range{0, *n};
    });
    return out;
  }
  void unmark_text() override {
    step([](TextInputPort& d) { d.edit_unmark(); });
  }
  void replace_text_in_range(std::optional<gui::Utf16Range>, const std::string& text) override {
    step([&](TextInputPort& d) { d.edit_commit(text); });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, const std::string& text,
                                      std::optional<gui::Utf16Range>) override {
    step([&](TextInputPort& d) { d.edit_mark(text); });
  }
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range) override { return bounds; }
  std::optional<size_t> character_index_for_point(gui::Point) override { return std::nullopt; }

  std::optional<gui::Bounds> bounds;

 private:
  void step(const std::function<void(TextInputPort&)>& f) {
    surface_.update(*app_, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.marked_text.reset();
      if (s.ports().text_input) f(*s.ports().text_input);
      s.nodes().sync_edit(s);
      cx.notify();
    });
  }
  gui::WeakHandle<CanvasSurface> surface_;
  gui::App* app_;
};

}  // namespace

std::shared_ptr<gui::InputHandler> make_edit_input(gui::WeakHandle<CanvasSurface> surface, gui::App& app) {
  return std::make_shared<EditText>(surface, app);
}

void set_edit_bounds(gui::InputHandler& handler, std::optional<gui::Bounds> bounds) {
  if (auto* text = dynamic_cast<EditText*>(&handler)) text->bounds = bounds;
}

void NodeEntry::sync_edit(CanvasSurface& s) {
  in_place_edit = s.ports().edit ? s.ports().edit->editing() : std::nullopt;
  // A project file edited in place is entered too.
  if (in_place_edit) {
    if (auto entered = s.ports().edit->entered_file(); entered == in_place_edit) entered_file = entered;
  }
}

std::optional<gui::Bounds> NodeEntry::edit_caret_rect(const CanvasSurface& s) const {
  if (!in_place_edit) return std::nullopt;
  const auto caret = s.ports().text_input ? s.ports().text_input->edit_caret() : std::nullopt;
  if (!caret) return std::nullopt;
  const auto& camera = s.document()->controller().camera;
  const app_core::Point at = camera.to_screen({caret->x, caret->y});
  return gui::Bounds{{at.x, at.y}, {caret->width * camera.zoom, caret->height * camera.zoom}};
}

bool NodeEntry::edit_key_down(CanvasSurface& s, const gui::KeyDownEvent& e, gui::Window& window,
                              gui::Cx<CanvasSurface>& cx) {
  if (!in_place_edit) return false;
  // An edit is under way only where the edit port began it.
  EditKeyOutcome done = s.ports().edit->edit_key(e.keystroke);
  if (!done.handled) return false;
  window.stop_propagation();
  if (done.clipboard) window.app().write_clipboard(gui::ClipboardItem{*done.clipboard, {}, {}});
  if (done.paste) {
    auto item = window.app().read_clipboard();
    if (item && item->text && !item->text->empty()) s.ports().edit->edit_paste(*item->text);
  }
  sync_edit(s);
  if (done.left || !in_place_edit) window.focus(s.canvas_focus);
  cx.notify();
  return true;
}

gui::Element NodeEntry::edit_layer(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  std::string name = "Text editor";
  if (in_place_edit) {
    if (const model::StoredNode* n = s.document()->session().core.document().find_node(*in_place_edit)) {
      name = fmt::format("Editing {}", n->title);
    }
  }
  gui::Block layer;
  layer.id("node-edit-input")
      .role(gui::Role::TextInput, name)
      .absolute()
      .width(0)
      .height(0)
      .key_context("NodeEdit")
      .track_focus(edit_focus)
      .on_key_down(cx.listener([](CanvasSurface& s, const gui::KeyDownEvent& e, gui::Window& w,
                                  gui::Cx<CanvasSurface>& cx) { s.nodes().edit_key_down(s, e, w, cx); }));
  return layer;
}

}  // namespace korvale_desktop::canvas::surface::nodes
