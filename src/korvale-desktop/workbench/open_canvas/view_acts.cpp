// What the parts ask of the canvas on show beyond its machines, forwarded
// to its view and surface; empty, or nothing done, while none is shown.
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/review/review_notes.h"
#include "korvale-desktop/workbench/open_canvas/view_faces.h"

namespace korvale_desktop::workbench {

// The pointer leads into the shown view's own document and is null while no view is shown. Since
// view_ refers to the opener's member, ask again after a change of canvas rather than keeping the
// pointer.
const model::WorkspaceDocument* ViewActs::document() const { return view_ ? &view_->document() : nullptr; }

// An empty key stands for no canvas, so callers can compare it without a separate check.
std::string ViewActs::canvas_key() const { return view_ ? view_->canvas_key() : std::string(); }

void ViewActs::set_name(std::string name) {
  if (view_) view_->set_name(std::move(name));
}

// The question goes to the view on show at this moment; with none it is dropped, not kept for the
// next one.
void ViewActs::ask(canvas::Pending question) {
  if (view_) view_->pending().ask(std::move(question));
}

void ViewActs::show_passing(std::string text) {
  if (view_) view_->notice().show_passing(std::move(text));
}

void ViewActs::add_review(std::string_view title, std::string_view base, std::string summary,
                          bool lists_other_layers) {
  if (view_) view_->review_notes().add_review(title, base, std::move(summary), lists_other_layers);
}

void ViewActs::add_result_note(std::string_view title, std::string text) {
  if (view_) view_->review_notes().add_result_note(title, std::move(text));
}

// Asks the surface, not the view. The handle is tested first, so an empty one answers false
// without being read.
bool ViewActs::caps_shown(gui::App& app) const { return surface_ && surface_.read(app).caps_shown(); }

bool ViewActs::library_shown(gui::App& app) const { return surface_ && surface_.read(app).library_shown(); }

// The text is captured by reference and moved out inside the callback, so this relies on update
// running it before it returns.
void ViewActs::say_about_caps(std::string text, gui::App& app) {
  surface_.update(app, [&](canvas::surface::CanvasSurface& s, auto& scx) { s.say_about_caps(std::move(text), scx); });
}

void ViewActs::say_in_library(std::string text, gui::App& app) {
  surface_.update(app, [&](canvas::surface::CanvasSurface& s, auto& scx) { s.say_in_library(std::move(text), scx); });
}

}  // namespace korvale_desktop::workbench
