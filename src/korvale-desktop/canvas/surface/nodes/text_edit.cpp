// The canvas surface's side of a note or project file edited in place: the
// keyboard focus and input layer the edit holds, its keys with the
// clipboard work they ask for, and the input method, which is only ever
// shown the composing text, never the edited document.
#include "korvale-desktop/canvas/surface/nodes/text_edit.h"

#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"
#include "korvale-desktop/canvas/surface/ports/text_input_port.h"

namespace korvale_desktop::canvas::surface::nodes {

namespace {

// Ranges the input method gives are never trusted: the edit's own caret,
// selection and composing range decide where text goes.
class EditText final : public gui::InputHandler {
 public:
  EditText(std::shared_ptr<TextInputPort> input, std::function<void()> stepped)
      : input_(std::move(input)), stepped_(std::move(stepped)) {}
  std::optional<std::string> text_for_range(gui::Utf16Range) override { return std::nullopt; }
  std::optional<gui::Utf16Range> selected_text_range() override { return gui::Utf16Range{0, 0}; }
  std::optional<gui::Utf16Range> marked_text_range() override {
    if (auto n = input_ ? input_->edit_marked_length() : std::nullopt) return gui::Utf16Range{0, *n};
    return std::nullopt;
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
    if (input_) f(*input_);
    if (stepped_) stepped_();
  }
  std::shared_ptr<TextInputPort> input_;
  std::function<void()> stepped_;
};

}  // namespace

std::shared_ptr<gui::InputHandler> make_edit_input(std::shared_ptr<TextInputPort> input,
                                                   std::function<void()> stepped) {
  return std::make_shared<EditText>(std::move(input), std::move(stepped));
}

void set_edit_bounds(gui::InputHandler& handler, std::optional<gui::Bounds> bounds) {
  if (auto* text = dynamic_cast<EditText*>(&handler)) text->bounds = bounds;
}

void NodeEntry::sync_edit(EditPort* edit) {
  in_place_edit = edit ? edit->editing() : std::nullopt;
  // A project file edited in place is entered too.
  if (in_place_edit) {
    if (auto entered = edit->entered_file(); entered == in_place_edit) entered_file = entered;
  }
}

std::optional<gui::Bounds> NodeEntry::edit_caret_rect(TextInputPort* input, DocumentPort& document) const {
  if (!in_place_edit) return std::nullopt;
  const auto caret = input ? input->edit_caret() : std::nullopt;
  if (!caret) return std::nullopt;
  const auto& camera = document.controller().camera;
  const app_core::Point at = camera.to_screen({caret->x, caret->y});
  return gui::Bounds{{at.x, at.y}, {caret->width * camera.zoom, caret->height * camera.zoom}};
}

bool NodeEntry::edit_key_down(EditPort& edit, const gui::KeyDownEvent& e, gui::Window& window,
                              gui::FocusHandle canvas_focus) {
  if (!in_place_edit) return false;
  // An edit is under way only where the edit port began it.
  EditKeyOutcome done = edit.edit_key(e.keystroke);
  if (!done.handled) return false;
  window.stop_propagation();
  if (done.clipboard) window.app().write_clipboard(gui::ClipboardItem{*done.clipboard, {}, {}});
  if (done.paste) {
    auto item = window.app().read_clipboard();
    if (item && item->text && !item->text->empty()) edit.edit_paste(*item->text);
  }
  sync_edit(&edit);
  if (done.left || !in_place_edit) window.focus(canvas_focus);
  return true;
}

gui::Block NodeEntry::edit_layer(DocumentPort& document) const {
  std::string name = "Text editor";
  if (in_place_edit) {
    if (const model::StoredNode* n = document.session().core.document().find_node(*in_place_edit)) {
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
      .track_focus(edit_focus);
  return layer;
}

}  // namespace korvale_desktop::canvas::surface::nodes
