// The context menu as drawn over the canvas: its panel, the agents list
// beside it, and what the pointer over them does.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_port.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::menu {

using model::NodeKind;

namespace {
// The fade at the foot of a menu that scrolls.
constexpr float kMoreCue = 28;

// A layer other than Base is shown with its chip (no machine hides it).
bool layer_chip_shown_off_base(CanvasSurface& s, const model::WorkspaceDocument& doc) {
  // A surface without a layers port counts as showing no layer, so a draft there gets the plain
  // start entry.
  if (!doc.hosts.empty() || !s.ports().layers) return false;
  const std::vector<LayerChip> chips = s.ports().layers->layer_chips();
  const LayerChip* active = active_chip(chips);
  // Base is told by its id, and having no active chip counts the same as being on Base.
  return active != nullptr && active->id != "base";
}
}  // namespace

// Gathers the facts menu_rows takes beside the document: a text selection, unsaved edits, the
// portal's tabs. They are looked up for a single node only; the canvas, a connection, several
// nodes or an id no longer in the document get the default state.
NodeState MenuOverlay::node_state(CanvasSurface& s, const model::WorkspaceDocument& doc, const MenuTarget& target) {
  NodeState state;
  const auto* nodes = std::get_if<target::Nodes>(&target);
  if (nodes == nullptr || nodes->ids.size() != 1) return state;
  const model::StoredNode* n = doc.find_node(nodes->ids[0]);
  if (n == nullptr) return state;
  switch (n->kind) {
    case NodeKind::Terminal:
      state.selection = s.terminals()->selection_text(n->id).has_value();
      // The draft test comes first, so the layer chips are fetched only for a terminal that still
      // has a start to offer.
      state.layer_shown = n->draft && layer_chip_shown_off_base(s, doc);
      break;
    case NodeKind::MarkdownNote:
      // Without a file_menu port the note counts as having no unsaved edits, and so no discard
      // entry is asked for.
      state.unsaved_note = s.ports().file_menu && s.ports().file_menu->note_unsaved(n->id);
      break;
    case NodeKind::ProjectFile:
      // Once the host's copy is adopted the shared files are no longer this view's to delete, so
      // this turns false and the unshare entry goes.
      state.shared_files = s.ports().file_menu && !s.ports().file_menu->host_copy_adopted();
      break;
    case NodeKind::Portal:
      // A portal with no page yet leaves the tab fields at their defaults.
      if (auto page = s.nodes().portal_page(n->id)) {
        state.tabs = page->tabs;
        state.active_tab = page->active_tab;
      }
      break;
    default:
      break;
  }
  return state;
}

// Opens and closes the agents list as the pointer moves. The rows and the list's own panel both
// report here, and hover_generation ties a pending close to the hover that began it: a later bump
// makes the old close do nothing.
void MenuOverlay::hover_entry(CanvasSurface&, std::string_view entry, gui::Cx<CanvasSurface>& cx) {
  if (!context_menu) return;
  ContextMenu& menu = *context_menu;
  // Over the list, or back on what opened it: a pending close is off.
  if (entry == "context-submenu" || entry.starts_with("m-new-agent-")) {
    // A close begun at generation 4 finds 5 when its time comes and returns without closing. That
    // lets the pointer cross another entry on its way into the list.
    ++menu.hover_generation;
    menu.hovered = entry;
    return;
  }
  // Mouse moves keep coming while the pointer stays on one row. Without this return each would
  // bump the generation and begin the wait again, so the list would stay open for as long as the
  // pointer moved.
  if (entry == menu.hovered) return;
  menu.hovered = entry;
  ++menu.hover_generation;
  if (entry == "m-new-agent") {
    // A redraw is asked for only when the list was shut; coming back to the entry has already
    // called off the close through the new generation.
    if (!menu.agents_open) {
      menu.agents_open = true;
      cx.notify();
    }
    return;
  }
  if (!menu.agents_open) return;
  // Copied into the callback by value, to be compared with the menu's count at the time the wait
  // ends.
  const uint64_t generation = menu.hover_generation;
  // The pointer went to an entry that does not belong to the list, so it closes after
  // kSubmenuClose unless something hovers in between. Moving on to yet another entry starts the
  // wait afresh.
  submenu_close = cx.spawn_after(kSubmenuClose, [generation](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    // The menu may have been closed during the wait, so it is looked up again through the surface;
    // the reference held above must not be captured.
    if (!s.menu().context_menu || !s.menu().context_menu->agents_open ||
        s.menu().context_menu->hover_generation != generation)
      return;
    s.menu().context_menu->agents_open = false;
    cx.notify();
  });
}

// Builds the menu from the current document and state at each call, so entries follow changes made
// while it is open. The result holds the panel, then the scroll cue, then the agents list, or
// nothing when no menu is open.
std::vector<gui::Element> MenuOverlay::elements(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  std::vector<gui::Element> out;
  if (!context_menu) return out;
  const auto pal = s.document()->palette();
  const auto& doc = s.document()->session().core.document();
  AgentChoices choices;
  if (const auto* nodes = std::get_if<target::Nodes>(&context_menu->target); nodes && nodes->ids.size() == 1) {
    const model::StoredNode* n = doc.find_node(nodes->ids[0]);
    // Roles and models are asked for only for a single terminal that runs an agent; a terminal
    // with no preset or the Shell preset keeps the empty choices.
    if (n != nullptr && n->kind == NodeKind::Terminal && n->agent_preset &&
        !std::holds_alternative<model::node::preset::Shell>(*n->agent_preset)) {
      if (s.ports().agents) choices = s.ports().agents->agent_choices(*n);
    }
  }
  auto rows = menu_rows(doc, s.document()->controller(), pal, context_menu->target,
                        node_state(s, doc, context_menu->target), choices);
  // The panel is placed in the canvas area, which need not start at the
  // window's corner (the sidebar and title bar come first).
  const gui::Bounds canvas_area = s.area ? *s.area : gui::Bounds{{0, 0}, window.size()};
  const gui::Size view = canvas_area.size;
  // The stored point is in window coordinates and is made relative to the canvas area: with the
  // area at {240, 40}, a click at {300, 200} becomes {60, 160}. The number of rows is passed along
  // so the position can allow for the menu's length.
  const auto at =
      menu_position({view.width, view.height},
                    {context_menu->x - canvas_area.origin.x, context_menu->y - canvas_area.origin.y}, rows.size());
  gui::Block panel = ui_kit::primitives::overlay_card(pal, ui_tokens::radii().menu);
  // The scroll handle belongs to context_menu rather than to this panel, so the scrolled position
  // outlasts the rebuilding of the elements. The height limit depends on the chosen position, so
  // that has to be worked out first.
  panel.id("context-menu")
      .role(gui::Role::Group, "Context menu")
      .absolute()
      .left(at.x)
      .top(at.y)
      .width(220)
      .max_height(gui::Length::px(menu_height_limit({view.width, view.height}, at)))
      .overflow_y_scroll(context_menu->scroll)
      .column()
      .padding(4)
      .text_size(12);
  const bool agents_open = context_menu->agents_open;
  // Draws the entries of both the menu and the agents list. Agent rows therefore report their
  // "m-new-agent-" ids to hover_entry too, which keeps the list open.
  auto entry_row = [&](MenuEntry& entry) {
    const gui::Hsla color = ui_kit::color(entry.destructive ? pal.danger_subtle_on : pal.text);
    gui::Block left;
    left.row().items_center().gap(8);
    // An entry's own tint colours just the icon. Without one the icon takes the label's colour, so
    // a destructive entry is in the danger colour throughout.
    if (entry.icon) left.child(ui_kit::icon::icon(*entry.icon, 0, entry.tint ? ui_kit::color(*entry.tint) : color));
    left.child(gui::label(entry.label).color(color));
    const gui::Hsla hover = ui_kit::color(pal.hover);
    gui::Block r;
    // The click and move handlers run after this function has returned and its rows are gone, so
    // they hold their own copies of the action and the id.
    r.id(entry.id)
        .role(gui::Role::MenuItem, entry.label)
        .row()
        .items_center()
        .justify_between()
        .height(28)
        .px(8)
        .radius(ui_tokens::radii().sm)
        .cursor(gui::CursorStyle::PointingHand)
        .hover([hover](gui::PaintRefinement& p) { p.background = gui::Background::solid(hover); })
        .on_click(cx.listener([action = entry.action](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                      gui::Cx<CanvasSurface>& cx) { s.menu().run(s, action, w, cx); }))
        .on_mouse_move(cx.listener([id = entry.id](CanvasSurface& s, const gui::MouseMoveEvent&, gui::Window&,
                                                   gui::Cx<CanvasSurface>& cx) { s.menu().hover_entry(s, id, cx); }))
        .child(std::move(left));
    // The entry that opened the agents keeps its hover look while they show.
    if (entry.submenu && agents_open) r.background(hover);
    // One mark at most stands at the right end: a submenu's chevron comes before any hint, and
    // kChecked and kUnchecked are turned into drawings before a hint is written out as text.
    if (entry.submenu) {
      r.child(ui_kit::icon::icon(ui_kit::icon::Icon::ChevronRight, 0, ui_kit::color(pal.text_faint)));
    } else if (entry.hint == kChecked) {
      r.child(ui_kit::icon::icon(ui_kit::icon::Icon::Check, 0, ui_kit::color(pal.text_secondary)));
    } else if (entry.hint == kUnchecked) {
      // An empty block stands here so that the kUnchecked marker is not printed as if it were a
      // key.
      r.child(gui::block().size(16));
    } else if (!entry.hint.empty()) {
      r.child(gui::label(entry.hint).color(ui_kit::color(pal.text_faint)));
    }
    return r;
  };
  for (MenuRow& row : rows) {
    if (auto* entry = std::get_if<MenuEntry>(&row)) {
      panel.child(entry_row(*entry));
    } else if (auto* segmented = std::get_if<SegmentedRow>(&row)) {
      gui::Block r;
      r.row().items_center().gap(4).px(8).py(4);
      for (Segment& item : segmented->items) {
        gui::Block b;
        // Each segment tells accessibility whether it is chosen through the checked flag; the
        // background and text colour say the same to the eye.
        b.id(item.id)
            .role(gui::Role::RadioButton, item.label)
            .access([selected = item.selected](gui::AccessInfo& a) { a.checked = selected; })
            .row()
            .items_center()
            .height(22)
            .px(6)
            .radius(ui_tokens::radii().sm)
            .cursor(gui::CursorStyle::PointingHand)
            .hover(
                [h = ui_kit::color(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
            .on_click(
                cx.listener([action = item.action](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                   gui::Cx<CanvasSurface>& cx) { s.menu().run(s, action, w, cx); }))
            .child(gui::label(item.label).color(ui_kit::color(item.selected ? pal.text : pal.text_muted)));
        if (item.selected) b.background(ui_kit::color(pal.hover));
        r.child(std::move(b));
      }
      panel.child(std::move(r));
    } else if (auto* caption = std::get_if<Caption>(&row)) {
      // The id is made from the caption's text, so the "Runs" caption is found as
      // "m-caption-Runs"; changing the wording changes the id.
      panel.child(gui::block()
                      .id(fmt::format("m-caption-{}", caption->text))
                      .role(gui::Role::Heading, caption->text)
                      .padding(gui::Edges{caption->top, 8, 0, 8})
                      .child(gui::label(caption->text).size(11).color(ui_kit::color(pal.text_faint))));
    } else {
      // The kinds above are ruled out, so this must be a swatch row; another kind added to MenuRow
      // would make std::get throw here.
      auto& swatches = std::get<SwatchRow>(row);
      gui::Block r;
      r.row().items_center().gap(6).py(6).px(8);
      for (Swatch& sw : swatches.swatches) {
        gui::Block b;
        b.id(sw.id)
            .role(gui::Role::Button, sw.label)
            .size(16)
            .radius(ui_tokens::radii().xs)
            .cursor(gui::CursorStyle::PointingHand)
            .on_click(
                cx.listener([action = sw.action](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                 gui::Cx<CanvasSurface>& cx) { s.menu().run(s, action, w, cx); }));
        if (sw.color) {
          // The colour has to be one parse_hex can read, as its result is dereferenced at once. A
          // swatch that is not current still has a border of 2, transparent, which gives the hover
          // colour below something to paint.
          b.background(ui_kit::color(*ui_tokens::parse_hex(*sw.color)))
              .border(2, sw.current ? ui_kit::color(pal.text) : gui::transparent());
        } else {
          // A swatch without a colour of its own is drawn as a thin empty outline.
          b.border(1, ui_kit::color(pal.text_faint));
        }
        b.hover([t = ui_kit::color(pal.text)](gui::PaintRefinement& p) { p.border_color = t; });
        r.child(std::move(b));
      }
      panel.child(std::move(r));
    }
  }
  out.emplace_back(std::move(panel));
  // While more entries lie below the panel's edge, its foot fades out
  // over a downward chevron: the menu scrolls.
  const gui::ScrollHandle& scroll = context_menu->scroll;
  // The handle is read before the new panel is laid out, so its numbers come from an earlier draw,
  // and the cue may need one more redraw to appear. The 1 absorbs rounding: at offset 99.5 of 100,
  // 100.5 is not below 100 and the cue is gone.
  if (scroll.offset().y + 1 < scroll.max_offset().y) {
    const float shown = scroll.viewport().size.height;
    const gui::Hsla fade = ui_kit::color(pal.overlay);
    // The cue sits 1 inside the panel at the left, right and foot, hence 218 of the 220 width.
    // With the panel's top at 40 and 400 of it visible, the cue runs from 411 to 439, just above
    // the edge at 440.
    out.emplace_back(gui::block()
                         .id("context-menu-more")
                         .role(gui::Role::Label, "More below")
                         .absolute()
                         .left(at.x + 1)
                         .top(at.y + shown - kMoreCue - 1)
                         .width(218)
                         .height(kMoreCue)
                         .radius(ui_tokens::radii().menu)
                         .background(gui::Background::gradient(180, fade.with_alpha(0), fade))
                         .row()
                         .justify_center()
                         .items_end()
                         .child(ui_kit::icon::icon(ui_kit::icon::Icon::ChevronDown, 0, ui_kit::color(pal.text_faint))));
  }
  if (agents_open) {
    // Only a canvas target carries the point where a new agent goes, so other targets draw no list
    // even if agents_open is set.
    if (const auto* canvas = std::get_if<target::Canvas>(&context_menu->target)) {
      auto agents = agent_rows(s.offered_agents(), pal, canvas->at);
      // An empty list still draws one row of text, so it is placed as if it had one agent.
      const auto sub = submenu_position({view.width, view.height}, at, std::max<size_t>(agents.size(), 1));
      gui::Block list = ui_kit::primitives::overlay_card(pal, ui_tokens::radii().menu);
      list.id("context-submenu")
          .role(gui::Role::Group, "New agent here")
          .absolute()
          .left(sub.x)
          .top(sub.y)
          .width(180)
          .column()
          .padding(4)
          .text_size(12)
          .on_mouse_move(
              cx.listener([](CanvasSurface& s, const gui::MouseMoveEvent&, gui::Window&, gui::Cx<CanvasSurface>& cx) {
                // The list reports for its whole panel, so the padding around its rows also counts
                // as being over it and calls off a pending close.
                s.menu().hover_entry(s, "context-submenu", cx);
              }));
      for (MenuEntry& entry : agents) list.child(entry_row(entry));
      // Without this row the open list would be an empty panel. It has no click handler, so
      // pressing it runs nothing.
      if (agents.empty()) {
        list.child(gui::block()
                       .id("m-no-agents")
                       .row()
                       .items_center()
                       .height(28)
                       .px(8)
                       .child(gui::label("No agents installed").color(ui_kit::color(pal.text_faint))));
      }
      out.emplace_back(std::move(list));
    }
  }
  return out;
}

}  // namespace korvale_desktop::canvas::surface::menu
