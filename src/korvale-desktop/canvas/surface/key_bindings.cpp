// The canvas root's keys and actions, and the terminal input layer: the
// road a key takes into the entered terminal (terminal_key_down) or an
// entered portal, beside the actions that still work from inside a node.
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/surface.h"

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;
using model::NodeKind;

// Registers handlers on the canvas root: raw key down and key up first, then one handler per
// action type. The lambdas keep no pointer to the surface; `cx.listener` hands it to them when an
// event arrives, so state such as the selection is read at the key press, not at binding.
void CanvasSurface::bind_canvas_keys(gui::Block& root, gui::Cx<CanvasSurface>& cx) {
  // The tag is passed only so that its type can be deduced; its value is never read. `fn` is
  // captured by copy below, because the handler runs long after this call and its locals are gone.
  auto act = [&](auto tag, auto fn) {
    using A = decltype(tag);
    root.on_action<A>(
        cx.listener([fn](CanvasSurface& s, const A&, gui::Window& w, gui::Cx<CanvasSurface>& cx) { fn(s, w, cx); }));
  };
  using S = CanvasSurface;
  using W = gui::Window;
  using X = gui::Cx<CanvasSurface>;
  // Wraps a controller action that needs no window, so `act` can bind it like the hand-written
  // lambdas. The action is held by value and sent unchanged at each press.
  auto ca = [](ctl::CanvasAction a) { return [a](S& s, W&, X& cx) { s.controller_action(a, cx); }; };
  // The order decides who gets a key: the view first, then the nodes, and space panning last. A
  // key that either of the first two takes stops here, so a space they use does not switch panning
  // on.
  root.on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, W& w, X& cx) {
    if (s.view_key_down(e, w, cx)) return;
    // `node_key_down` is given no context, so the redraw is asked for here on its behalf.
    if (s.nodes().node_key_down(e, w)) {
      cx.notify();
      return;
    }
    // A held key repeats its key-down event. `space_held_` lets just the first one through, so the
    // repeats set nothing and ask for no redraw.
    if (e.keystroke.key == "space" && !s.space_held_) {
      s.space_held_ = true;
      s.document_->controller().pan_mode = true;
      cx.notify();
    }
  }));
  // Releasing space ends panning without asking the view or the nodes first, so pan mode does not
  // stay on when one of them would have taken the key.
  root.on_key_up(cx.listener([](S& s, const gui::KeyUpEvent& e, W&, X& cx) {
    if (e.keystroke.key == "space") {
      s.space_held_ = false;
      s.document_->controller().pan_mode = false;
      cx.notify();
    }
  }));
  act(canvas::Undo{}, ca(ctl::action::Undo{}));
  act(canvas::Redo{}, ca(ctl::action::Redo{}));
  // Deletion is requested from the document instead of going through `controller_action`, so
  // `apply` has to be called here afterwards.
  act(canvas::DeleteSelection{}, [](S& s, W&, X& cx) {
    s.document_->request_delete();
    s.apply({}, cx);
  });
  // The fields are the large-step flag, then the x and y direction. Left is {false, -1, 0} and up
  // is {false, 0, -1}, as screen y grows downwards; the Large actions differ only in the flag. The
  // distance itself is not decided here.
  act(canvas::NudgeLeft{}, ca(ctl::action::Nudge{false, -1, 0}));
  act(canvas::NudgeRight{}, ca(ctl::action::Nudge{false, 1, 0}));
  act(canvas::NudgeUp{}, ca(ctl::action::Nudge{false, 0, -1}));
  act(canvas::NudgeDown{}, ca(ctl::action::Nudge{false, 0, 1}));
  act(canvas::NudgeLeftLarge{}, ca(ctl::action::Nudge{true, -1, 0}));
  act(canvas::NudgeRightLarge{}, ca(ctl::action::Nudge{true, 1, 0}));
  act(canvas::NudgeUpLarge{}, ca(ctl::action::Nudge{true, 0, -1}));
  act(canvas::NudgeDownLarge{}, ca(ctl::action::Nudge{true, 0, 1}));
  act(canvas::ZoomIn{}, ca(ctl::action::ZoomIn{}));
  act(canvas::ZoomOut{}, ca(ctl::action::ZoomOut{}));
  act(canvas::ZoomReset{}, ca(ctl::action::ZoomReset{}));
  act(canvas::FitAll{}, ca(ctl::action::FitAll{}));
  // A redraw is asked for only when `select_step` returns true; the argument is true for next and
  // false for previous.
  act(canvas::SelectNextNode{}, [](S& s, W&, X& cx) {
    if (s.node_focus().select_step(true)) cx.notify();
  });
  act(canvas::SelectPreviousNode{}, [](S& s, W&, X& cx) {
    if (s.node_focus().select_step(false)) cx.notify();
  });
  act(canvas::EnterNode{}, [](S& s, W& w, X& cx) { s.enter_node(w, cx); });
  act(canvas::FitSelection{}, ca(ctl::action::FitSelection{}));
  act(canvas::FocusSelection{}, ca(ctl::action::FocusSelection{}));
  act(canvas::Cancel{}, [](S& s, W& w, X& cx) { s.cancel(w, cx); });
  // `cycle` both changes the minimap and returns the text that is then shown briefly.
  act(canvas::CycleMinimap{}, [](S& s, W&, X& cx) {
    s.say_briefly(s.minimap().cycle(), cx);
    cx.notify();
  });
  act(canvas::SelectAll{}, ca(ctl::action::SelectAll{}));
  act(canvas::GroupSelection{}, ca(ctl::action::GroupSelection{}));
  act(canvas::UngroupSelection{}, ca(ctl::action::UngroupSelection{}));
  // No node kind means the select tool; the other tool actions each name the kind they stand for.
  act(canvas::ToolSelect{}, ca(ctl::action::Tool{std::nullopt}));
  act(canvas::ToolTerminal{}, ca(ctl::action::Tool{NodeKind::Terminal}));
  act(canvas::ToolNote{}, ca(ctl::action::Tool{NodeKind::MarkdownNote}));
  act(canvas::ToolRectangle{}, ca(ctl::action::Tool{NodeKind::Rectangle}));
  act(canvas::ToolLabel{}, ca(ctl::action::Tool{NodeKind::Label}));
  act(canvas::ToolText{}, ca(ctl::action::Tool{NodeKind::TextBlock}));
  // `first_row` is read when the key is pressed, so the answer goes to whichever row is first
  // then. True approves, false denies.
  act(canvas::ApproveFirst{}, [](S& s, W&, X& cx) {
    s.agent(agent_action::Answer{true, s.needs_you().first_row}, cx);
  });
  act(canvas::DenyFirst{}, [](S& s, W&, X& cx) { s.agent(agent_action::Answer{false, s.needs_you().first_row}, cx); });
  act(canvas::ComposeSelection{}, [](S& s, W& w, X& cx) {
    // `open` returns a value only when it refuses, and that becomes the notice. On success an
    // earlier notice is left as it is.
    if (auto refused = s.composer().open(w, cx.app())) s.notice_ = std::move(*refused);
    cx.notify();
  });
  act(canvas::Paste{}, [](S& s, W& w, X& cx) { s.paste_onto_canvas(w, cx); });
  // In-place rename: F2 renames the one selected node.
  act(canvas::RenameSelection{}, [](S& s, W& w, X& cx) {
    const auto& sel = s.document_->controller().selection;
    // With none or several selected nothing happens; the size check also keeps `begin()` from
    // being read on an empty selection.
    if (sel.size() == 1) s.start_rename(*sel.begin(), w, cx);
  });
  // The command palette.
  act(canvas::OpenPalette{}, [](S& s, W& w, X& cx) { s.open_palette(w, cx); });
}

// Builds the element that holds the keyboard while a node is entered. It has no width or height,
// so it covers nothing on the canvas and receives keys purely through the focus handle it tracks.
gui::Block CanvasSurface::terminal_layer(gui::Cx<CanvasSurface>& cx) {
  const auto& doc = document_->session().core.document();
  // The accessible name carries the title: an entered terminal titled "build" is announced as
  // "Terminal build", and with none entered it stays "Terminal".
  std::string layer_name = "Terminal";
  if (focused_terminal_) layer_name = fmt::format("Terminal {}", doc.find_node(*focused_terminal_)->title);
  using S = CanvasSurface;
  using W = gui::Window;
  using X = gui::Cx<CanvasSurface>;
  gui::Block layer;
  layer.id("terminal-input")
      .role(gui::Role::Terminal, layer_name)
      .absolute()
      .width(0)
      .height(0)
      .key_context("Terminal")
      .track_focus(focus_.input())
      .focus_place()
      .on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, W& w, X& cx) { s.terminal_key_down(e, w, cx); }))
      .on_action<terminal::TerminalPaste>(cx.listener([](S& s, const terminal::TerminalPaste&, W& w, X&) {
        // The layer can hold the focus with no terminal entered, as for a portal; paste then does
        // nothing.
        if (s.focused_terminal_) s.paste_into(*s.focused_terminal_, w);
      }))
      .on_action<terminal::LeaveNode>(
          cx.listener([](S& s, const terminal::LeaveNode&, W& w, X& cx) { s.leave_node(w, cx); }))
      .on_action<terminal::TerminalCopy>(
          cx.listener([](S& s, const terminal::TerminalCopy&, W& w, X&) { s.copy_selection(w); }))
      .on_action<terminal::TerminalFind>(cx.listener([](S& s, const terminal::TerminalFind&, W& w, X& cx) {
        if (!s.focused_terminal_) return;
        s.find().open(*s.focused_terminal_, w, cx.app());
        cx.notify();
      }))
      // The command palette.
      .on_action<canvas::OpenPalette>(
          cx.listener([](S& s, const canvas::OpenPalette&, W& w, X& cx) { s.open_palette(w, cx); }))
      // The first waiting question, answered from inside a node as from
      // the canvas.
      .on_action<canvas::ApproveFirst>(cx.listener([](S& s, const canvas::ApproveFirst&, W&, X& cx) {
        s.agent(agent_action::Answer{true, s.needs_you().first_row}, cx);
      }))
      .on_action<canvas::DenyFirst>(cx.listener([](S& s, const canvas::DenyFirst&, W&, X& cx) {
        s.agent(agent_action::Answer{false, s.needs_you().first_row}, cx);
      }));
  return layer;
}

}  // namespace korvale_desktop::canvas::surface
