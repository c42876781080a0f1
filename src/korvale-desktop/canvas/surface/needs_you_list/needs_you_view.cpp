// The needs-you list as the canvas draws it: header, hint, a row per
// waiting terminal with Approve and Deny where keys answer it, the focus
// rules that keep a keyboard user inside the list while rows come and go.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/needs_you_list/needs_you.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::needs_you_list {

namespace {

using ListReach = surface::Reach<NeedsYouList, NeedsYouEvent>;

// Approve or Deny of one row; its click never also focuses the node.
gui::Element rail_row(model::NodeId node, const std::optional<std::string>& prompt, const ui_tokens::Palette& pal,
                      const std::string& title, std::string_view prefix, std::string label, bool approve, bool primary,
                      const ListReach& reach) {
  // Builds the id from prefix and node, as in "needs-you-approve-2", and the spoken name from
  // label and title, as in "Approve Agent 2". The handler keeps its own copy of the prompt, so a
  // click answers the question that was drawn even if the terminal has since asked another.
  return ui_kit::primitives::button::button(fmt::format("needs-you-{}-{}", prefix, node.value), label, pal)
      .name(fmt::format("{} {}", label, title))
      .variant(primary ? ui_tokens::ControlVariant::Primary : ui_tokens::ControlVariant::Secondary)
      .size(ui_kit::ButtonSize::Small)
      .on_click([reach, node, prompt, approve](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
        // The enclosing row focuses its node on click, so the event must end here.
        w.stop_propagation();
        if (!reach) return;
        // The callback refers to variables of this handler, so it has to run before reach returns.
        // Redraw makes the list read the waiting terminals again.
        reach(
            [&](NeedsYouList& list) -> std::optional<NeedsYouEvent> {
              list.answer(node, prompt, approve);
              return Redraw{};
            },
            w, app);
      });
}

}  // namespace

// Changes no state of the list: row_ids and first_row stay as drawn until view() runs again.
// Without a port the answer is dropped.
void NeedsYouList::answer(model::NodeId node, const std::optional<std::string>& prompt, bool approve) {
  // The question the row showed, as the host asks it now, decides: one
  // answered or replaced meanwhile gets nothing typed, and the row goes
  // with the next frame.
  if (port_) port_->answer_waiting(node, prompt, approve);
}

// Rebuilds the list from the port on each call and settles the focus on the way. The focus work
// comes before the early return, because a list that just vanished still has to hand the keyboard
// to the canvas. Returns none when nothing waits.
std::optional<gui::Block> NeedsYouList::view(gui::Window& window, gui::App& app) {
  // Taken before any focus call below, which would change the answer; a focused child counts as
  // well.
  const bool had_focus = window.contains_focused(list_focus.id());
  // A missing port is treated as nothing waiting.
  std::optional<NeedsYou> list = needs_you(port_ ? port_->waiting() : std::vector<Waiting>{});
  std::vector<model::NodeId> ids = list ? list->ids : std::vector<model::NodeId>{};
  // Compares order as well as membership with the previous call: {2, 5} followed by {5} or by {5,
  // 2} both count as changed.
  const bool changed = ids != row_ids;
  row_ids = std::move(ids);
  // Cleared on each call, so it never names a row from an earlier frame.
  first_row.reset();
  if (list) {
    // Looks through the drawn rows alone, and passes over one that is answerable but has no
    // prompt, although that row still gets its buttons.
    const auto first = std::ranges::find_if(list->rows, [](const Waiting& w) { return w.answerable && w.prompt; });
    if (first != list->rows.end()) first_row.emplace(first->node, *first->prompt);
  }
  shown = list.has_value();
  // Reading refocus also clears it, so one request covers one frame; rail_focus may ask again
  // below.
  const RailFocus focus = rail_focus(had_focus, std::exchange(refocus, false), shown, changed);
  if (focus.focus_canvas) window.focus(canvas_focus);
  // The panel takes the focus first so that the step after it starts there and reaches the first
  // stop inside.
  if (focus.focus_list) {
    window.focus(list_focus);
    window.focus_next();
  }
  // Whether the focus survived the change can be told only once the new rows are drawn. The
  // deferred Redraw brings that next frame about, since nothing else here asks for one.
  if (focus.refocus_next) {
    refocus = true;
    app.defer([back = ReachBack<NeedsYouList, NeedsYouEvent>{reach, &window}](gui::App& later) {
      back.update(later, [](NeedsYouList&, std::optional<NeedsYouEvent>& asked) { asked = Redraw{}; });
    });
  }
  if (!list) return std::nullopt;

  const auto pal = document_->palette();
  const auto& radii = ui_tokens::radii();
  gui::Block panel = ui_kit::primitives::overlay_card(pal, radii.frame);
  // Tracking list_focus ties the panel to the handle that the focus check at the top asks about.
  panel.id("needs-you")
      .key_context("CanvasOverlay")
      .track_focus(list_focus)
      .role(gui::Role::List, list->name)
      .width(320)
      .padding(6)
      .column()
      .gap(2);
  ui_kit::primitives::tab_navigation(panel, list_focus);
  panel.child(gui::block()
                  .id("needs-you-header")
                  .role(gui::Role::Heading, list->header)
                  .px(8)
                  .py(4)
                  .child(gui::label(list->header).size(12).weight(600).color(ui_kit::color(pal.warning_subtle_on))));
  if (list->hint) {
    panel.child(gui::block()
                    .id("needs-you-hint")
                    .role(gui::Role::Label, *list->hint)
                    .px(8)
                    .child(gui::label(*list->hint).size(11).color(ui_kit::color(pal.text_muted))));
  }
  // The handlers outlive this list, so they copy the node id instead of referring to the entry.
  for (const Waiting& w : list->rows) {
    const model::NodeId node = w.node;
    // Shared by the text and the row around it. Stopping the event keeps a click on the text from
    // reaching the row and asking for the same node twice.
    auto focus_it = [reach = reach, node](const gui::ClickEvent&, gui::Window& win, gui::App& app) {
      win.stop_propagation();
      if (reach) reach([node](NeedsYouList&) -> std::optional<NeedsYouEvent> { return FocusNode{node}; }, win, app);
    };
    gui::Block text;
    // The text, not the row, is the tab stop, so the keyboard meets each title once, and its
    // border shows only while focused by keyboard.
    text.id(fmt::format("needs-you-title-{}", node.value))
        .role(gui::Role::Button, fmt::format("{}, {}", w.title, w.detail))
        .focusable()
        .tab_stop(true)
        .column()
        .border(1, gui::transparent())
        .radius(radii.md)
        .focus_visible([a = ui_kit::color(pal.accent)](gui::PaintRefinement& p) { p.border_color = a; })
        .on_click(focus_it)
        .child(gui::label(w.title).size(12).weight(600).color(ui_kit::color(pal.text)))
        // Up to five lines, the last cut with an ellipsis: a program's
        // notice (a usage limit's) is read whole, not cut after what the
        // user can do.
        .child(gui::label(w.detail)
                   .style({.ellipsis = true, .line_clamp = 5})
                   .size(12)
                   .weight(500)
                   .color(ui_kit::color(pal.text_secondary)));
    // Takes clicks on the padding around the text too, but no focus of its own.
    gui::Block row;
    row.id(fmt::format("needs-you-{}", node.value))
        .role(gui::Role::ListItem)
        .column()
        .px(8)
        .py(4)
        .radius(radii.md)
        .cursor(gui::CursorStyle::PointingHand)
        .hover([h = ui_kit::color(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
        .on_click(focus_it)
        .child(std::move(text));
    // Both buttons carry the same prompt and differ in the flag passed on: true approves, false
    // denies. Rows that keys cannot answer offer only the way into the node.
    if (w.answerable) {
      row.child(gui::block()
                    .row()
                    .gap(6)
                    .padding(gui::Edges{4, 0, 0, 0})
                    .child(rail_row(node, w.prompt, pal, w.title, "approve", "Approve", true, true, reach))
                    .child(rail_row(node, w.prompt, pal, w.title, "deny", "Deny", false, false, reach)));
    }
    panel.child(std::move(row));
  }

  // Pins the panel 16 from the top and right edges, outside the flow of its parent.
  gui::Block box;
  box.absolute().top(16).right(16).child(std::move(panel));
  return box;
}

}  // namespace korvale_desktop::canvas::surface::needs_you_list
