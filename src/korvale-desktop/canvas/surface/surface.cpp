#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"
#include "korvale-desktop/canvas/surface/welcome/welcome.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_card.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "app_core/canvas/canvas_hit.h"
#include "app_core/canvas/canvas_order.h"
#include "app_core/canvas/grid.h"
#include "app_core/canvas/intents.h"
#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "korvale-desktop/canvas/paint/paint_pass.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/confirm/confirm.h"
#include "korvale-desktop/canvas/surface/nodes/text_edit.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "platform/gui/input_handler.h"
#include "term/input.h"
#include "term/paste.h"
#include "term/web_address.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;
namespace hit = app_core::canvas::hit;
namespace grid = app_core::terminal_grid;
using model::NodeId;
using model::NodeKind;

// The entered terminal as the window's text input: committed text goes to
// the terminal, marked text is kept for the composition box.
class TerminalText final : public gui::InputHandler {
 public:
  explicit TerminalText(gui::WeakHandle<CanvasSurface> surface, gui::App& app) : surface_(surface), app_(&app) {}
  std::optional<std::string> text_for_range(gui::Utf16Range) override { return std::string(); }
  std::optional<gui::Utf16Range> selected_text_range() override { return gui::Utf16Range{0, 0}; }
  std::optional<gui::Utf16Range> marked_text_range() override { return std::nullopt; }
  void unmark_text() override {
    surface_.update(*app_, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.marked_text.reset();
      cx.notify();
    });
  }
  void replace_text_in_range(std::optional<gui::Utf16Range>, const std::string& text) override {
    surface_.update(*app_, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.marked_text.reset();
      s.typed(text);
      cx.notify();
    });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, const std::string& text,
                                      std::optional<gui::Utf16Range>) override {
    surface_.update(*app_, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      if (text.empty()) {
        s.marked_text.reset();
      } else {
        s.marked_text = text;
      }
      cx.notify();
    });
  }
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range) override { return bounds; }
  std::optional<size_t> character_index_for_point(gui::Point) override { return std::nullopt; }

  std::optional<gui::Bounds> bounds;

 private:
  gui::WeakHandle<CanvasSurface> surface_;
  gui::App* app_;
};

namespace {

app_core::Point to_app(gui::Point p) { return {p.x, p.y}; }

ctl::Modifiers controller_mods(const gui::Modifiers& m) { return {m.shift, m.control}; }

app_core::Rect stored_rect(const model::StoredNode& n) { return {n.x, n.y, n.width, n.height}; }

// The preferred node of the hit test: the hovered node, else the only
// selected one.
std::optional<NodeId> preferred(const ctl::CanvasController& c) {
  if (const auto* n = std::get_if<hit::Node>(&c.hover)) return n->id;
  if (c.selection.size() == 1) return *c.selection.begin();
  return std::nullopt;
}

std::optional<NodeId> body_of(const model::WorkspaceDocument& doc, const hit::Hit& h, NodeKind kind) {
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || !std::holds_alternative<hit::part::Body>(n->part)) return std::nullopt;
  const model::StoredNode* node = doc.find_node(n->id);
  if (node == nullptr || node->kind != kind) return std::nullopt;
  return n->id;
}

}  // namespace

std::string zoom_percent(float zoom) { return fmt::format("{}%", static_cast<long>(std::nearbyint(zoom * 100))); }

std::string canvas_name(const model::WorkspaceDocument& document, const std::string& display_name,
                        const std::set<NodeId>& selection) {
  const size_t n = document.nodes.size();
  if (!selection.empty()) {
    if (const model::StoredNode* first = document.find_node(*selection.begin())) {
      std::string label = first->title;
      if (selection.size() > 1) label += fmt::format(" and {} more", selection.size() - 1);
      return fmt::format("Canvas {}, {} nodes, selected: {}", display_name, n, label);
    }
  }
  return fmt::format("Canvas {}, {} nodes", display_name, n);
}

namespace {

// A terminal the user just added takes the keys, whatever the gesture did
// with them.
void enter_added(CanvasSurface& s, NodeId id, gui::Window& w) {
  s.nodes().entered_portal.reset();
  if (s.focused_terminal != id) {
    s.focused_terminal = id;
    s.marked_text.reset();
    s.terminals()->focused(id);
  }
  w.focus(s.input_focus);
}

}  // namespace

// The overlays and parts, in the order they are made.
struct CanvasSurface::Overlays {
  explicit Overlays(const SurfacePorts& ports)
      : find(ports.terminals, ports.document),
        palette({.document = ports.document,
                 .agents = ports.agents,
                 .facts = ports.palette_facts,
                 .welcome = ports.welcome,
                 .layers = ports.layers,
                 .edit = ports.edit,
                 .agent_sheet = ports.agent_sheet,
                 .sound = ports.sound}),
        library(ports.arrangements, ports.team, ports.document),
        banners(ports.banners, ports.needs_you, ports.document),
        welcome(ports.welcome, ports.document),
        composer(ports.composer, ports.document),
        usage(ports.usage, ports.document, ports.telemetry),
        layers(ports.layers, ports.document),
        rename(ports.document, ports.portals),
        words(ports.words, ports.document),
        minimap(ports.document, ports.settings),
        menu({ports.document, ports.terminals, ports.agents, ports.layers, ports.file_menu, ports.edit,
              ports.agent_sheet, ports.portals}),
        needs_you(ports.needs_you, ports.document),
        nodes(ports.document, ports.edit, ports.portals),
        node_focus(ports.document, ports.edit) {}
  find::TerminalFind find;
  palette::CommandPalette palette;
  library::ArrangementLibrary library;
  banners::Banners banners;
  welcome::WelcomeCard welcome;
  composer::ComposerOverlay composer;
  usage_panel::UsageOverlay usage;
  layer_chip::LayerChipOverlay layers;
  rename::Rename rename;
  rename::Words words;
  minimap::Minimap minimap;
  menu::MenuOverlay menu;
  needs_you_list::NeedsYouList needs_you;
  nodes::NodeEntry nodes;
  node_focus::NodeFocus node_focus;
};

CanvasSurface::CanvasSurface(gui::Cx<CanvasSurface>& cx, SurfacePorts ports)
    : canvas_focus(cx.focus_handle()),
      input_focus(cx.focus_handle()),
      toolbar_focus(cx.focus_handle()),
      zoom_focus(cx.focus_handle()),
      confirm_focus(cx.focus_handle()),
      ports_(std::move(ports)),
      document_(ports_.document),
      terminals_(ports_.terminals),
      text_input_(std::make_shared<TerminalText>(cx.weak(), cx.app())),
      overlays_(std::make_unique<Overlays>(ports_)) {
  connect_routes(cx);
}

CanvasSurface::~CanvasSurface() = default;

find::TerminalFind& CanvasSurface::find() const { return overlays_->find; }
palette::CommandPalette& CanvasSurface::palette() const { return overlays_->palette; }
library::ArrangementLibrary& CanvasSurface::library() const { return overlays_->library; }
banners::Banners& CanvasSurface::banners() const { return overlays_->banners; }
welcome::WelcomeCard& CanvasSurface::welcome() const { return overlays_->welcome; }
composer::ComposerOverlay& CanvasSurface::composer() const { return overlays_->composer; }
usage_panel::UsageOverlay& CanvasSurface::usage() const { return overlays_->usage; }
layer_chip::LayerChipOverlay& CanvasSurface::layers() const { return overlays_->layers; }
rename::Rename& CanvasSurface::rename() const { return overlays_->rename; }
rename::Words& CanvasSurface::words() const { return overlays_->words; }
minimap::Minimap& CanvasSurface::minimap() const { return overlays_->minimap; }
menu::MenuOverlay& CanvasSurface::menu() const { return overlays_->menu; }
needs_you_list::NeedsYouList& CanvasSurface::needs_you() const { return overlays_->needs_you; }
nodes::NodeEntry& CanvasSurface::nodes() const { return overlays_->nodes; }
node_focus::NodeFocus& CanvasSurface::node_focus() const { return overlays_->node_focus; }

bool CanvasSurface::caps_shown() const { return usage().caps_shown(); }
bool CanvasSurface::library_shown() const { return library().shown(); }
std::optional<gui::FocusHandle> CanvasSurface::welcome_stop() const {
  return welcome().shown ? std::optional(welcome().focus) : std::nullopt;
}
std::optional<gui::FocusHandle> CanvasSurface::needs_you_stop() const {
  return needs_you().shown ? std::optional(needs_you().list_focus) : std::nullopt;
}
void CanvasSurface::say_about_caps(std::string text, gui::Cx<CanvasSurface>& cx) {
  usage().say_about_caps(std::move(text));
  cx.notify();
}
void CanvasSurface::say_in_library(std::string text, gui::Cx<CanvasSurface>& cx) {
  library().say(std::move(text));
  cx.notify();
}

void CanvasSurface::clear_notice() {
  notice.reset();
  document_->clear_notice();
}

void CanvasSurface::apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx) {
  if (!commands.empty()) {
    const auto before = node_focus().node_ids();
    if (auto error = document_->apply(std::move(commands))) notice = *error;
    node_focus().note_added(before);
  }
  const auto& doc = document_->session().core.document();
  if (focused_terminal && doc.find_node(*focused_terminal) == nullptr) {
    focused_terminal.reset();
    terminals_->focused(std::nullopt);
  }
  cx.notify();
}

std::vector<std::pair<model::node::AgentPreset, bool>> CanvasSurface::offered_agents() {
  return ports_.agents ? ports_.agents->offered_agents() : std::vector<std::pair<model::node::AgentPreset, bool>>{};
}

bool CanvasSurface::portal_op(model::NodeId node, bridge_wire::portal::PortalOp op) {
  return ports_.portals && ports_.portals->portal_input(node, std::move(op));
}

void CanvasSurface::agent(AgentAction action, gui::Cx<CanvasSurface>& cx) {
  const bool adds = std::holds_alternative<agent_action::Add>(action);
  const auto before = adds ? node_focus().node_ids() : std::vector<NodeId>{};
  if (auto said = ports_.agents ? ports_.agents->agent(std::move(action)) : std::nullopt) {
    notice_of_canvas = document_->notice() == said ? said : std::nullopt;
    notice = std::move(*said);
  }
  if (adds) node_focus().note_added(before);
  apply({}, cx);
}


void CanvasSurface::controller_action(const ctl::CanvasAction& action, gui::Cx<CanvasSurface>& cx) {
  auto commands = document_->controller().action(document_->session().core.document(), action);
  apply(std::move(commands), cx);
}

void CanvasSurface::focus_terminal(std::optional<NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (focused_terminal != node) {
    focused_terminal = node;
    marked_text.reset();
    terminals_->focused(node);
  }
  window.focus(node ? input_focus : canvas_focus);
  cx.notify();
}

bool CanvasSurface::paste_into(NodeId node, gui::Window& window) {
  auto item = window.app().read_clipboard();
  if (!item) return false;
  if (!item->text || item->text->empty()) return share_clipboard(node, std::move(*item));
  return terminals_->send_input(node, term::paste::encode_paste(*item->text, terminals_->modes(node).bracketed_paste));
}

bool CanvasSurface::copy_selection(gui::Window& window) {
  if (!focused_terminal) return false;
  auto text = terminals_->selection_text(*focused_terminal);
  if (!text) return false;
  window.app().write_clipboard(gui::ClipboardItem{*text, {}, {}});
  return true;
}

void CanvasSurface::resolve_pending(bool accept, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  document_->resolve_pending(accept);
  window.focus(canvas_focus);
  apply({}, cx);
  tell_detached(cx);
}

void CanvasSurface::tell_detached(gui::Cx<CanvasSurface>& cx) {
  for (auto& detached : document_->take_detached()) cx.emit(std::move(detached));
}

// ---- pointer

void CanvasSurface::mouse_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  window.prevent_default();
  // A press on the canvas ends a words edit, stored, and does nothing else.
  if (const auto ended = words().finish_on_press(window)) return end_edit(*ended, window, cx);
  // A press on the canvas stores an open rename first, then goes on; a
  // refused title keeps its notice on screen, and the press ends there.
  if (const auto ended = rename().finish(true, window, cx.app())) {
    end_edit(*ended, window, cx);
    if (ended->refused) return;
  }
  if (menu().context_menu) {
    menu().context_menu.reset();
    cx.notify();
    return;
  }
  // An open layer menu or usage panel closes, and the press does nothing
  // else but give the canvas the keys.
  const bool layer_menu = layers().close_menu();
  const bool usage_panel = usage().close();
  if (closed_chip_popup(layer_menu, usage_panel)) {
    cx.notify();
    window.focus(canvas_focus);
    return;
  }
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
  if (e.button == gui::MouseButton::Right) {
    window.focus(canvas_focus);
    // The menu offers agents: which ones are installed is looked at again.
    if (ports_.welcome) ports_.welcome->look_for_agents();
    const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
    MenuTarget target = target::Canvas{c.camera.to_canvas(to_app(e.position))};
    if (const auto* n = std::get_if<hit::Node>(&h)) {
      if (!c.selection.contains(n->id)) c.select_only(n->id);
      target = target::Nodes{{c.selection.begin(), c.selection.end()}};
    } else if (const auto* w = std::get_if<hit::Wire>(&h)) {
      c.selection.clear();
      c.selected_wire = w->id;
      target = target::Connection{w->id};
    }
    menu().context_menu = ContextMenu{std::move(target), e.position.x, e.position.y};
    menu().submenu_close = {};  // one an earlier menu left
    cx.notify();
    return;
  }
  if (e.button != gui::MouseButton::Left && e.button != gui::MouseButton::Middle) return;
  // A double click on a node's title bar opens its title editor; on a
  // label or text block, anywhere on it, the editor of its words.
  if (e.button == gui::MouseButton::Left && e.click_count == 2) {
    const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
    if (const auto* n = std::get_if<hit::Node>(&h)) {
      const model::StoredNode* node = doc.find_node(n->id);
      const bool words = node != nullptr && (node->kind == NodeKind::Label || node->kind == NodeKind::TextBlock);
      const bool title = node != nullptr && std::holds_alternative<hit::part::Header>(n->part);
      if ((words || title) && !node->locked) {
        return start_rename(n->id, window, cx);
      }
    }
  }
  // The status bar's notice goes with the press, before what the press
  // does says anything new.
  document_->clear_notice();
  const bool select_tool = e.button == gui::MouseButton::Left && !c.tool;
  std::optional<NodeId> terminal;
  // A press on the entered terminal's own frame (its title bar, an edge, a
  // port) moves, sizes or wires it and leaves it entered; a click on its
  // title bar that moves nothing gives the keyboard back (mouse_up), so that
  // F2 then renames it.
  bool own_frame = false;
  title_press.reset();
  if (select_tool) {
    const hit::Hit h = hit::hit_test(doc, c.camera, preferred(c), e.position.x, e.position.y);
    terminal = body_of(doc, h, NodeKind::Terminal);
    const auto* pressed = std::get_if<hit::Node>(&h);
    own_frame = !terminal && pressed != nullptr && focused_terminal == pressed->id;
    if (own_frame && std::holds_alternative<hit::part::Header>(pressed->part)) title_press = e.position;
  }
  // The portal band's buttons and tab slots act at once; a double press
  // elsewhere on it opens the portal's address field.
  const auto band = select_tool ? nodes().portal_band_press(e, window) : std::nullopt;
  if (const auto* asked = band ? std::get_if<nodes::AddressAsked>(&*band) : nullptr) {
    start_address(asked->node, window, cx);
  } else if (band) {
    cx.notify();
  }
  if (band) {
    if (focused_terminal) {
      focused_terminal.reset();
      marked_text.reset();
      terminals_->focused(std::nullopt);
    }
    notice.reset();
    return;
  }
  // A press on a note's, file's or portal's body is theirs first.
  if (select_tool && nodes().press_node_body(e, window)) {
    cx.notify();
    if (focused_terminal) {
      focused_terminal.reset();
      marked_text.reset();
      terminals_->focused(std::nullopt);
    }
    notice.reset();
    return;
  }
  // Ctrl+click on a link opens it and does nothing else.
  const std::optional<std::string> link = terminal ? link_at(*terminal, e.position) : std::nullopt;
  if (link && e.modifiers.control) {
    // Only a web address with a host: a program's hyperlink may name any
    // scheme (file:, javascript:, a custom handler).
    if (term::links::openable_address(*link)) window.app().open_url(*link);
    return;
  }
  const std::optional<NodeId> entered = own_frame ? focused_terminal : terminal;
  if (focused_terminal != entered) {
    focused_terminal = entered;
    marked_text.reset();
    terminals_->focused(entered);
  }
  if (terminal) select_in_terminal(*terminal, press_mode(e.click_count), e.position);
  term_drag = terminal;
  // A press into a terminal or a portal's page gives it the keyboard: what
  // is typed next is its own, not the canvas's letter keys.
  window.focus(entered || nodes().entered_portal ? input_focus : canvas_focus);
  notice.reset();
  if (link) notice = std::string(kLinkHint);
  const auto button = e.button == gui::MouseButton::Middle ? ctl::PointerButton::Middle : ctl::PointerButton::Primary;
  apply(c.pointer_down(doc, button, controller_mods(e.modifiers), to_app(e.position)), cx);
}

void CanvasSurface::mouse_move(const gui::MouseMoveEvent& e, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  // A text selection drag in the note or file edited in place.
  if (nodes().in_place_edit && e.pressed_button == gui::MouseButton::Left && ports_.edit &&
      ports_.edit->selecting_text()) {
    ports_.edit->drag_text(document_->controller().camera.to_canvas(to_app(e.position)));
    cx.notify();
    return;
  }
  if (term_drag && e.pressed_button == gui::MouseButton::Left) {
    select_in_terminal(*term_drag, SelectMode::Extend, e.position);
    cx.notify();
    return;
  }
  if (document_->controller().pointer_move(document_->session().core.document(), to_app(e.position))) cx.notify();
}

void CanvasSurface::mouse_up(const gui::MouseUpEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  term_drag.reset();
  if (const auto pressed = std::exchange(title_press, std::nullopt); pressed && focused_terminal) {
    constexpr float kStill = 4;  // pixels: a hand's wobble, no move
    if (std::abs(e.position.x - pressed->x) <= kStill && std::abs(e.position.y - pressed->y) <= kStill) {
      focus_terminal(std::nullopt, window, cx);
    }
  }
  if (ports_.edit && ports_.edit->selecting_text()) ports_.edit->release_text();
  auto& c = document_->controller();
  if (std::holds_alternative<ctl::gesture::Idle>(c.gesture)) return;
  apply(c.pointer_up(document_->session().core.document(), to_app(e.position)), cx);
}

void CanvasSurface::wheel(const gui::ScrollWheelEvent& e, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
  const gui::Point d = e.pixel_delta();
  if (!e.modifiers.control && nodes().portal_wheel(e)) return;
  if (!e.modifiers.control && focused_terminal) {
    const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
    if (body_of(doc, h, NodeKind::Terminal) == focused_terminal) {
      term_wheel_rest += d.y / (c.camera.zoom * grid::kRowHeight);
      const int n = static_cast<int>(std::trunc(term_wheel_rest));
      term_wheel_rest -= static_cast<float>(n);
      if (n != 0) {
        const auto g = terminal_geometry(*focused_terminal);
        const GridCell cell = g ? cell_at(*g, c.camera.zoom, cell_width, to_app(e.position)) : GridCell{};
        terminals_->wheel(*focused_terminal, n, cell.row, cell.column);
      }
      cx.notify();
      return;
    }
  }
  if (!e.modifiers.control && ports_.edit && ports_.edit->scroll_read(to_app(e.position), d.y)) {
    cx.notify();
    return;
  }
  if (c.wheel(controller_mods(e.modifiers), d.x, d.y, to_app(e.position))) cx.notify();
}

// ---- keys

void CanvasSurface::terminal_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // The node input layer also holds the keyboard for an entered portal; it
  // sits beside the canvas root, so the root's own listener never sees the
  // key.
  if (!focused_terminal && nodes().entered_portal) {
    if (nodes().node_key_down(e, window)) cx.notify();
    return;
  }
  if (!focused_terminal || !takes_key_directly(e.keystroke)) return;
  const auto& m = e.keystroke.modifiers;
  if (e.keystroke.key == "v" && m.control && !m.shift && !m.alt && paste_into(*focused_terminal, window)) {
    window.stop_propagation();
    return;
  }
  if (e.keystroke.key == "c" && m.control && !m.shift && !m.alt && copy_selection(window)) {
    terminals_->clear_selection(*focused_terminal);
    window.stop_propagation();
    cx.notify();
    return;
  }
  term::input::Keystroke k;
  k.key = e.keystroke.key;
  if (!e.keystroke.key_char.empty()) k.key_char = e.keystroke.key_char;
  k.modifiers = {m.control, m.alt, m.shift, m.platform, m.function};
  auto bytes = term::input::encode_key(k, terminals_->modes(*focused_terminal));
  if (bytes && terminals_->send_input(*focused_terminal, std::move(*bytes))) window.stop_propagation();
}

void CanvasSurface::typed(const std::string& text) {
  if (text.empty()) return;
  if (focused_terminal) {
    terminals_->send_input(*focused_terminal, text);
  } else if (nodes().entered_portal) {
    // Into the page's focused element, as the user's own typing.
    portal_op(*nodes().entered_portal, bridge_wire::portal::PortalOp::Type{std::nullopt, text});
  }
}

// ---- rendering

std::optional<gui::Bounds> CanvasSurface::caret_rect() const {
  // The input method's box follows the caret of an in-place edit.
  if (nodes().in_place_edit) return nodes().edit_caret_rect(ports_.text_input.get(), *document_);
  if (!focused_terminal) return std::nullopt;
  const auto& doc = document_->session().core.document();
  const model::StoredNode* node = doc.find_node(*focused_terminal);
  if (node == nullptr) return std::nullopt;
  auto frame = terminals_->frame(*node);
  if (!frame.snapshot || !frame.snapshot->cursor) return std::nullopt;
  const auto& c = document_->controller();
  const app_core::Rect live = c.preview_rect(node->id, stored_rect(*node));
  const app_core::Point s = c.camera.to_screen({live.x, live.y});
  const float z = c.camera.zoom;
  const auto& cur = *frame.snapshot->cursor;
  return gui::Bounds{
      {s.x + grid::kCardEdge + (grid::kCellInset + static_cast<float>(cur.col) * cell_width) * z,
       s.y + grid::kHeaderHeight * z + (grid::kCellInset + grid::kRowHeight * static_cast<float>(cur.row)) * z},
      {cell_width * z, grid::kRowHeight * z}};
}

paint::Frame CanvasSurface::build_frame() {
  // Before the frame, so a node that just appeared starts reading at once.
  if (ports_.frames) ports_.frames->load_files();
  auto& c = document_->controller();
  paint::FrameInputs in{document_->session().core.document(), c, document_->palette(),
                        [this](const model::StoredNode& n) { return terminals_->frame(n); }};
  in.focused_terminal = focused_terminal;
  in.cell_width = cell_width;
  in.last_origin = c.camera.screen_origin;
  in.has_origin = area.has_value();
  in.composition_rect = caret_rect();
  in.marked_text = marked_text;
  // Notes edit in a 12 px monospace face, terminals draw cells at 13.
  in.files = [this, cell = cell_width * 12 / grid::kFontSize](const model::StoredNode& n, node_views::NodeFrame& f) {
    if (ports_.frames) ports_.frames->file_frame(n, f, cell);
  };
  in.portals = [this](const model::StoredNode& n, node_views::NodeFrame& f) {
    if (ports_.frames) ports_.frames->portal_frame(n, f);
    if (f.portal) f.portal->entered = nodes().entered_portal == n.id;
  };
  paint::Frame frame = paint::build_frame(in);
  frame.key_stamps = terminals_->take_key_stamps();
  return frame;
}

gui::Element CanvasSurface::paint_element(gui::Window&, gui::Cx<CanvasSurface>& cx) {
  auto frame = std::make_shared<paint::Frame>(build_frame());
  painted_ = frame;
  auto weak = cx.weak();
  auto text = text_input_;
  auto input = input_focus;
  // While a note or project file is edited, its handler takes the text.
  auto edit = nodes().in_place_edit ? nodes().edit_input : nullptr;
  auto edit_input_focus = nodes().edit_focus;
  auto prepaint = [weak](gui::Bounds bounds, gui::Window& window, gui::App& app) {
    const float measured = paint::measure_cell_width(window);
    weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      auto& c = s.document_->controller();
      bool changed = false;
      if (measured != s.cell_width) {
        s.cell_width = measured;
        c.cell_width = measured;
        s.terminals_->cell_width_changed(measured);
        changed = true;
      }
      if (s.area) {
        if (!(*s.area == bounds)) {
          c.camera.x += (bounds.origin.x - s.area->origin.x) / c.camera.zoom;
          c.camera.y += (bounds.origin.y - s.area->origin.y) / c.camera.zoom;
          changed = true;
        }
      } else {
        changed = true;
      }
      s.area = bounds;
      c.camera.screen_origin = {bounds.origin.x, bounds.origin.y};
      c.viewport_size = {bounds.size.width, bounds.size.height};
      if (changed) cx.notify();
    });
  };
  auto retired =
      ports_.frames ? ports_.frames->take_retired_images() : std::vector<std::shared_ptr<const gui::Image>>{};
  auto paint = [weak, frame, text, input, edit, edit_input_focus, retired = std::move(retired)](
                   gui::Bounds bounds, gui::Window& window, gui::App& app) {
    for (const auto& image : retired) {
      if (image) window.drop_image(image->id);
    }
    window.on_mouse_move_anywhere([weak](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& a) {
      weak.update(a, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.mouse_move(e, w, cx); });
    });
    window.on_mouse_up_anywhere([weak](const gui::MouseUpEvent& e, gui::Window& w, gui::App& a) {
      weak.update(a, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.mouse_up(e, w, cx); });
    });
    (void)app;
    if (edit) {
      nodes::set_edit_bounds(*edit, frame->composition_rect);
      window.handle_input(edit_input_focus, edit, bounds);
    } else {
      text->bounds = frame->composition_rect;
      window.handle_input(input, text, bounds);
    }
    paint::paint_canvas(*frame, bounds, window);
  };
  gui::Block b = gui::canvas(std::move(prepaint), std::move(paint));
  b.id("canvas-paint").size_full();
  for (auto button : {gui::MouseButton::Left, gui::MouseButton::Middle, gui::MouseButton::Right}) {
    b.on_mouse_down(button, cx.listener([](CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& w,
                                           gui::Cx<CanvasSurface>& cx) { s.mouse_down(e, w, cx); }));
  }
  b.on_scroll_wheel(cx.listener([](CanvasSurface& s, const gui::ScrollWheelEvent& e, gui::Window& w,
                                   gui::Cx<CanvasSurface>& cx) { s.wheel(e, w, cx); }));
  return b;
}

// What changed since the last frame, taken up before this one is drawn.
void CanvasSurface::catch_up(gui::Window& window) {
  const auto& doc = document_->session().core.document();
  usage().focus_step(window);
  // The edit may have ended in the view meanwhile (its node deleted).
  if (nodes().in_place_edit) {
    nodes().sync_edit(ports_.edit.get());
    if (!nodes().in_place_edit && window.is_focused(nodes().edit_focus.id())) window.focus(canvas_focus);
  }
  if (focused_terminal && doc.find_node(*focused_terminal) == nullptr) {
    focused_terminal.reset();
    terminals_->focused(std::nullopt);
  }
  if (const auto added = node_focus().take_added()) enter_added(*this, *added, window);
  if (notice_of_canvas && (notice != notice_of_canvas || document_->notice() != notice_of_canvas)) {
    if (notice == notice_of_canvas) notice.reset();
    notice_of_canvas.reset();
  }
}

}  // namespace korvale_desktop::canvas::surface
