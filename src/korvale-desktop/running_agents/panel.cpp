/*
 * Draws the running-agents card or, in its place, the question about stopping an agent that is on
 * no canvas. Each render reads the census anew, and a repeating timer asks for renders while the
 * card is open. A Stop click goes through stop, which either acts at once or parks the row in
 * asking_ until answer settles it; both ways end in stop_now. The canvas is held weakly, so each
 * use locks it first and copes with its absence.
 */
#include "korvale-desktop/running_agents/panel.h"

#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/canvas_surface/confirm.h"
#include "korvale-desktop/running_agents/caps_editor.h"
#include "korvale-desktop/running_agents/list.h"
#include "platform/sys/time.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::running_agents {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAlreadyStopped = "It had already stopped";
// The list's lines change with the census and the clock, not with input.
constexpr gui::Duration kRefreshEvery = 500ms;
constexpr float kWidth = 340;
constexpr float kLeft = 16;

// The node title a peer of the canvas has now.
TitleOnCanvas titles_of(const std::shared_ptr<canvas::CanvasView>& view) {
  // Without a canvas the lookup itself is empty, not a function that finds nothing. Otherwise it
  // owns a reference to the view, which stays alive as long as the lookup does.
  if (!view) return {};
  return [view](std::string_view peer) -> std::optional<std::string> {
    const auto node = view->node_of_peer(peer);
    if (!node) return std::nullopt;
    const auto* stored = view->document().find_node(*node);
    if (!stored) return std::nullopt;
    return stored->title;
  };
}

}  // namespace

// The dark palette stands in until set_palette is called, because rendering dereferences palette_
// without a check.
RunningAgentsPanel::RunningAgentsPanel(gui::Cx<RunningAgentsPanel>& cx, PanelDeps deps)
    : focus(cx.focus_handle()),
      confirm_focus(cx.focus_handle()),
      deps_(std::move(deps)),
      palette_(std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark())) {}

void RunningAgentsPanel::open(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx) {
  open_ = true;
  // A message from an earlier opening would otherwise greet the user again. caps_notice_ is left
  // alone: it stands until the next cap change.
  notice_.reset();
  window.focus(focus);
  keep_current(cx);
  cx.notify();
}

// Leaves asking_ as it is, so a question on show outlives the card and can still be answered.
void RunningAgentsPanel::close(gui::Window&, gui::Cx<RunningAgentsPanel>& cx) {
  open_ = false;
  refresh_ = {};
  cx.notify();
}

void RunningAgentsPanel::toggle(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx) {
  if (open_) {
    close(window, cx);
  } else {
    open(window, cx);
  }
}

// Each timer fires once and then arms the next, so renders are asked for about every 500 ms. The
// check of open_ ends the chain if a timer still fires after close.
void RunningAgentsPanel::keep_current(gui::Cx<RunningAgentsPanel>& cx) {
  refresh_ = cx.spawn_after(kRefreshEvery, [](RunningAgentsPanel& panel, gui::Cx<RunningAgentsPanel>& cx) {
    if (!panel.open_) return;
    cx.notify();
    panel.keep_current(cx);
  });
}

void RunningAgentsPanel::stop(const agent_count::Counted& row, gui::Window& window,
                              gui::Cx<RunningAgentsPanel>& cx) {
  if (row.canvas) {
    stop_now(row, cx);
    return;
  }
  // Nothing on a canvas says what it is doing: the user confirms first.
  asking_ = row;
  // asking_ holds a copy of the row, so the answer concerns the agent asked about even if the list
  // has changed meanwhile. The focus moves to the question, away from the list.
  window.focus(confirm_focus);
  cx.notify();
}

void RunningAgentsPanel::answer(bool accept, gui::Window& window, gui::Cx<RunningAgentsPanel>& cx) {
  // Emptying asking_ first closes the question and leaves a second answer with nothing to stop.
  auto row = std::exchange(asking_, std::nullopt);
  if (accept && row) stop_now(*row, cx);
  // With the card closed there is no list to give the keyboard back to.
  if (open_) window.focus(focus);
  cx.notify();
}

// An empty result means there was nothing left to stop: the user is told, last_stop_ keeps its
// earlier value and no audit record is made. Otherwise the stop has only been sent, and last_stop_
// is what a caller waits on for its end.
void RunningAgentsPanel::stop_now(const agent_count::Counted& row, gui::Cx<RunningAgentsPanel>& cx) {
  auto stopping = agent_count::stop_agent(deps_.census, row);
  if (!stopping) {
    tell(std::string(kAlreadyStopped));
    cx.notify();
    return;
  }
  last_stop_ = std::move(stopping);
  if (deps_.audit) deps_.audit(audit::Action::agent_stopped(row.agent, row.canvas.value_or(""), row.label));
  // The canvas that shows the node says it was stopped from here and does
  // not start it again.
  if (auto view = view_.lock(); view && view->node_of_peer(row.peer)) view->sync_terminals();
  cx.notify();
}

void RunningAgentsPanel::set_cap(std::string_view program, std::optional<uint32_t> cap,
                                 gui::Cx<RunningAgentsPanel>& cx) {
  // Whatever the store returns replaces the old notice, so a change that brings no message clears
  // the last one. The choice between the given store and the process-wide one must match cap_of in
  // card, or the editor would show caps from a different store than it changes.
  caps_notice_ = deps_.caps ? deps_.caps->set(program, cap) : caps::set(program, cap);
  if (auto view = view_.lock(); view && view->holds_launches()) view->sync_terminals();
  cx.notify();
}

// Says it on the canvas if there is one, and otherwise keeps it for the card to show.
void RunningAgentsPanel::tell(std::string text) {
  if (auto view = view_.lock()) {
    view->show_notice(std::move(text));
  } else {
    notice_ = std::move(text);
  }
}

// The question wins over the card, whether or not the card is open. The layer is pinned to the
// lower left corner; only the question also pins top and right, which stretches it over the
// window.
gui::Element RunningAgentsPanel::render(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx) {
  gui::Block layer;
  layer.id("running-agents-layer").absolute().left(0).bottom(0);
  if (asking_) {
    const agent_count::RunningRow texts = agent_count::running_row(*asking_, sys::now_ms());
    const canvas_surface::Confirmation question{
        .title = fmt::format("Stop this {} agent?", texts.title),
        .detail = fmt::format(
            "It isn't on any canvas: its project or node was removed. It runs on {}. Stopping it ends whatever it is "
            "doing.",
            asking_->label),
        .accept_label = "Stop (Enter)",
    };
    // Over the whole window, like the canvas's own questions.
    layer.top(0).right(0);
    // Builds one click handler per answer: false keeps the agent, true stops it. The weak handle
    // keeps the dialog's handlers from owning the panel.
    auto answer = [weak = cx.weak()](bool accept) -> canvas_surface::Answer {
      return [weak, accept](gui::Window& w, gui::App& app) {
        weak.update(app, [&](RunningAgentsPanel& p, gui::Cx<RunningAgentsPanel>& cx) { p.answer(accept, w, cx); });
      };
    };
    layer.child(canvas_surface::confirm_dialog(question, *palette_, confirm_focus, answer(false), answer(true)));
    return layer;
  }
  if (open_) layer.child(card(window, cx));
  return layer;
}

gui::Element RunningAgentsPanel::card(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx) {
  const auto& p = *palette_;
  // Shared with the Stop handler below, so that an index from a click means the line that was
  // drawn, not whatever a newer census has at that place.
  auto listed = std::make_shared<std::vector<ListedAgent>>(
      list_agents(deps_.census.entries(), sys::now_ms(), titles_of(view_.lock())));

  gui::Block head;
  head.row().items_center().justify_between();
  gui::Label heading = gui::label("Running agents");
  ui_kit::role_style(heading, ui_kit::HEADING);
  heading.color(ui_kit::color(p.text));
  head.child(std::move(heading));
  head.child(ui_kit::primitives::button::button("running-agents-close", "Close", p)
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .size(ui_kit::ButtonSize::Small)
                 .on_click(cx.listener([](RunningAgentsPanel& panel, const gui::ClickEvent&, gui::Window& w,
                                          auto& cx) { panel.close(w, cx); })));

  gui::Block box;
  // The height leaves room for the status bar and a margin but never falls under 240: a window 700
  // high with above_bottom 40 allows 564, while one 300 high would give 164 and gets 240. Longer
  // content scrolls.
  box.id("running-agents-panel")
      .role(gui::Role::Dialog, "Running agents")
      .key_context("CanvasOverlay")
      .occlude()
      .column()
      .gap(8)
      .width(kWidth)
      .max_height(gui::Length::px(std::max(window.size().height - deps_.above_bottom - 96, 240.f)))
      .overflow_y_scroll()
      .padding(12)
      .margin({0, 0, deps_.above_bottom, kLeft})
      .background(ui_kit::color(p.overlay))
      .border(1, ui_kit::color(p.border))
      .radius(ui_tokens::radii().modal)
      .text_size(12)
      .child(std::move(head));
  auto weak = cx.weak();
  box.child(running_agents_view(*listed, p, focus, [weak, listed](size_t i, gui::Window& w, gui::App& app) {
    if (i >= listed->size()) return;
    // A copy, so the row does not depend on the shared list while the stop runs.
    const agent_count::Counted row = (*listed)[i].record;
    weak.update(app, [&](RunningAgentsPanel& panel, gui::Cx<RunningAgentsPanel>& cx) { panel.stop(row, w, cx); });
  }));
  auto cap_of = [caps = deps_.caps](std::string_view key) { return caps ? caps->cap(key) : caps::cap(key); };
  box.child(caps_view(cap_of, caps_notice_, p,
                      [weak](std::string_view key, std::optional<uint32_t> cap, gui::Window&, gui::App& app) {
                        weak.update(app, [&](RunningAgentsPanel& panel, gui::Cx<RunningAgentsPanel>& cx) {
                          panel.set_cap(key, cap, cx);
                        });
                      }));
  if (notice_) {
    gui::Label said = gui::label(*notice_);
    ui_kit::role_style(said, ui_kit::CAPTION);
    said.color(ui_kit::color(p.text_secondary));
    box.child(gui::block().id("running-agents-notice").role(gui::Role::Status, *notice_).child(std::move(said)));
  }
  return box;
}

// The handler holds the panel weakly, so a button that carries it does not keep the panel alive.
gui::ClickHandler toggle_on_click(const gui::Handle<RunningAgentsPanel>& panel) {
  return [weak = panel.downgrade()](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
    weak.update(app, [&](RunningAgentsPanel& p, gui::Cx<RunningAgentsPanel>& cx) { p.toggle(w, cx); });
  };
}

}  // namespace korvale_desktop::running_agents
