#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// A rename started: its field opens in place of the context menu, or the
// words of a label or text block are edited instead.
void rename_started(CanvasSurface& s, const rename::RenameStart& start) {
  if (const auto* words = std::get_if<rename::WordsAsked>(&start)) {
    s.words().start(words->node);
  } else {
    s.menu().context_menu.reset();
  }
}

void edit_ended(CanvasSurface& s, const rename::Ended& ended, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  s.end_edit(ended, w, cx);
}

}  // namespace

// An in-place title, address or words edit ended: a refused one says why,
// and the canvas is drawn afresh.
void CanvasSurface::end_edit(const rename::Ended& ended, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  if (ended.refused) notice_ = *ended.refused;
  apply({}, cx);
}

void CanvasSurface::start_rename(model::NodeId node, gui::Cx<CanvasSurface>& cx) {
  if (const auto start = rename().start(node)) {
    rename_started(*this, *start);
    cx.notify();
  }
}

void CanvasSurface::start_rename(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (const auto start = rename().start(node, window)) {
    rename_started(*this, *start);
    cx.notify();
  }
}

void CanvasSurface::start_address(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (const auto start = rename().start_address(node, window)) {
    rename_started(*this, *start);
    cx.notify();
  }
}

// The in-place fields' Enter and Escape end their edit inside the
// surface's update.
void connect_rename(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.rename().canvas_focus = s.focus().canvas();
  s.rename().reach = reach_into<rename::Rename, rename::Ended>(cx, &CanvasSurface::rename, edit_ended);
}

void connect_words(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.words().canvas_focus = s.focus().canvas();
  s.words().reach = reach_into<rename::Words, rename::Ended>(cx, &CanvasSurface::words, edit_ended);
}

}  // namespace korvale_desktop::canvas::surface
