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

struct Tool {
  const char* id;
  const char* label;
  const char* hint;
  ui_kit::icon::Icon icon;
  std::optional<NodeKind> kind;
};
constexpr Tool kTools[] = {
    {"tool-select", "Select", "V", ui_kit::icon::Icon::Cursor, std::nullopt},
    {"tool-terminal", "Terminal", "Ctrl+T", ui_kit::icon::Icon::Terminal, NodeKind::Terminal},
    {"tool-note", "Note", "N", ui_kit::icon::Icon::Note, NodeKind::MarkdownNote},
    {"tool-rect", "Rectangle", "R", ui_kit::icon::Icon::Rectangle, NodeKind::Rectangle},
    {"tool-label", "Label", "L", ui_kit::icon::Icon::Label, NodeKind::Label},
    {"tool-text", "Text", "T", ui_kit::icon::Icon::Text, NodeKind::TextBlock},
};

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

// An overlay's way back into the surface: its step runs on the overlay
// `get` names, inside the surface's update, and `route` acts on the event
// it returns; the surface draws again after each.
template <class Overlay, class Event, class Get, class Route>
Reach<Overlay, Event> reach_into(gui::Cx<CanvasSurface>& cx, Get get, Route route) {
  return [weak = cx.weak(), get, route](const OverlayStep<Overlay, Event>& step, gui::Window& w, gui::App& app) {
    weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      if (auto event = step(std::invoke(get, s))) route(s, *event, w, cx);
      cx.notify();
    });
  };
}

// Typing goes to the searched terminal again, or nowhere once it is gone.
void give_keys_back(CanvasSurface& s, const find::FindClosed& closed, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (s.document()->session().core.document().find_node(closed.target) != nullptr) {
    s.focus_terminal(closed.target, w, cx);
  } else {
    s.focus_terminal(std::nullopt, w, cx);
  }
}

// What the welcome card asks for: a node in the middle of the visible
// canvas, the project sheet, the keys for the canvas, a draw once the
// copied words are due to go.
void welcome_asked(CanvasSurface& s, const welcome::WelcomeEvent& event, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (const auto* add = std::get_if<welcome::AddNode>(&event)) {
    const auto& camera = s.document()->controller().camera;
    const float width = s.area ? s.area->size.width : 0;
    const float height = s.area ? s.area->size.height : 0;
    s.agent(agent_action::Add{add->preset, welcome_place(camera, width, height)}, cx);
  } else if (const auto* open = std::get_if<OpenProject>(&event)) {
    cx.emit(*open);
  } else if (std::holds_alternative<welcome::KeysToCanvas>(event)) {
    w.focus(s.canvas_focus);
  } else if (std::holds_alternative<welcome::Copied>(event)) {
    s.welcome().copied_timer =
        cx.spawn_after(kCopiedFor, [](CanvasSurface&, gui::Cx<CanvasSurface>& cx) { cx.notify(); });
  }
}

// What a step of the composer asks for: its notice, and once it ended,
// the keys on the canvas and the canvas drawn afresh.
void composer_asked(CanvasSurface& s, const composer::ComposerEvent& event, gui::Window& w,
                    gui::Cx<CanvasSurface>& cx) {
  if (event.notice) s.notice = *event.notice;
  if (!event.ended) return;
  w.focus(s.canvas_focus);
  s.apply({}, cx);
}

// The usage chip opened or closed its panel: the layer menu never shows
// beside it.
void usage_chip_pressed(CanvasSurface& s, const usage_panel::ChipPressed&, gui::Window&, gui::Cx<CanvasSurface>&) {
  s.layers().menu_open = false;
}

// What the layer chip, its menu and the new-layer form ask for: the menu
// turned in place of the usage panel, the palette on the layer commands,
// a notice, or the chosen action emitted for the workbench.
void layer_chip_asked(CanvasSurface& s, const layer_chip::LayerChipEvent& event, gui::Window& w,
                      gui::Cx<CanvasSurface>& cx) {
  if (std::holds_alternative<layer_chip::ChipPressed>(event)) {
    const auto* usage = s.ports().usage ? &s.ports().usage->state : nullptr;
    const bool usage_open = usage && usage->open;
    const auto replacing = usage_open ? usage->return_to : std::nullopt;
    // Never open beside the usage panel, whichever way the menu turned.
    s.usage().close();
    s.layers().toggle_menu(replacing, usage_open, w);
  } else if (std::holds_alternative<layer_chip::LayerCommandsAsked>(event)) {
    s.open_palette_with("layer", w, cx);
  } else if (const auto* refused = std::get_if<layer_chip::FormRefused>(&event)) {
    s.notice = refused->notice;
  } else if (const auto* action = std::get_if<LayerAction>(&event)) {
    cx.emit(*action);
  }
}

// A rename started: its field opens in place of the context menu, or the
// words of a label or text block are edited instead.
void rename_started(CanvasSurface& s, const rename::RenameStart& start) {
  if (const auto* words = std::get_if<rename::WordsAsked>(&start)) {
    s.words().start(words->node);
  } else {
    s.menu().context_menu.reset();
  }
}

// An in-place title, address or words edit ended: a refused one says why,
// and the canvas is drawn afresh.
void edit_ended(CanvasSurface& s, const rename::Ended& ended, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  if (ended.refused) s.notice = *ended.refused;
  s.apply({}, cx);
}

// What a chosen menu entry asks for: its commands on the one road (then
// the nodes kept in sight or the terminal entered), the clipboard pasted
// into a terminal, an agent's action, a rename, the composer, or a sheet
// emitted for the window.
void menu_asked(CanvasSurface& s, const menu::MenuEvent& event, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (const auto* apply = std::get_if<menu::Apply>(&event)) {
    s.apply(apply->commands, cx);
    const auto& doc = s.document()->session().core.document();
    if (apply->keep_in_view) s.document()->controller().keep_in_view(doc, *apply->keep_in_view);
    if (apply->enter && doc.find_node(*apply->enter) != nullptr) s.focus_terminal(*apply->enter, w, cx);
  } else if (const auto* paste = std::get_if<menu::PasteInto>(&event)) {
    s.paste_into(paste->node, w);
    s.focus_terminal(paste->node, w, cx);
  } else if (const auto* agent = std::get_if<menu::RunAgent>(&event)) {
    s.agent(agent->action, cx);
  } else if (const auto* rename = std::get_if<menu::StartRename>(&event)) {
    if (rename->address) {
      s.start_address(rename->node, w, cx);
    } else {
      s.start_rename(rename->node, cx);
    }
  } else if (std::holds_alternative<menu::OpenComposer>(event)) {
    if (auto refused = s.composer().open(w, cx.app())) s.notice = std::move(*refused);
  } else if (const auto* sheet = std::get_if<menu::OpenSheet>(&event)) {
    std::visit([&](const auto& open) { cx.emit(open); }, sheet->sheet);
  }
}

// As reach_into, but the surface draws again only when the route asks: the
// minimap's steps run on every pointer move and every frame's prepaint.
template <class Overlay, class Event, class Get, class Route>
Reach<Overlay, Event> quiet_reach_into(gui::Cx<CanvasSurface>& cx, Get get, Route route) {
  return [weak = cx.weak(), get, route](const OverlayStep<Overlay, Event>& step, gui::Window& w, gui::App& app) {
    weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      if (auto event = step(std::invoke(get, s))) route(s, *event, w, cx);
    });
  };
}

// What the minimap asks for: a draw, the needs-you list's edge measured
// from the canvas area's top, or the notice of a mode it turned.
void minimap_asked(CanvasSurface& s, const minimap::MinimapEvent& event, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  if (const auto* measured = std::get_if<minimap::RailMeasured>(&event)) {
    const float top = s.area ? s.area->origin.y : 0;
    if (s.minimap().place_rail(measured->bottom - top)) cx.notify();
    return;
  }
  if (const auto* said = std::get_if<minimap::ModeSaid>(&event)) s.notice = said->notice;
  cx.notify();
}

// What entering or leaving a node asks for: the keys for a terminal, an
// editor, or what is entered now.
void node_focus_asked(CanvasSurface& s, const node_focus::NodeFocusEvent& event, gui::Window& w,
                      gui::Cx<CanvasSurface>& cx) {
  namespace nf = node_focus;
  auto& nodes = s.nodes();
  if (const auto* terminal = std::get_if<nf::EnterTerminal>(&event)) {
    s.focus_terminal(terminal->node, w, cx);
  } else if (const auto* words = std::get_if<nf::EditWords>(&event)) {
    s.words().start(words->node);
    cx.notify();
  } else if (const auto* rename = std::get_if<nf::RenameNode>(&event)) {
    s.start_rename(rename->node, w, cx);
  } else if (std::holds_alternative<nf::EditStarted>(event)) {
    nodes.sync_edit(s.ports().edit.get());
    w.focus(nodes.edit_focus);
    cx.notify();
  } else if (const auto* file = std::get_if<nf::FileEntered>(&event)) {
    nodes.entered_file = file->node;
    if (file->edited) {
      nodes.sync_edit(s.ports().edit.get());
      w.focus(nodes.edit_focus);
    }
    cx.notify();
  } else if (const auto* portal = std::get_if<nf::PortalEntered>(&event)) {
    nodes.entered_portal = portal->node;
    w.focus(s.input_focus);
    cx.notify();
  } else if (std::holds_alternative<nf::EditLeft>(event)) {
    nodes.sync_edit(s.ports().edit.get());
    w.focus(s.canvas_focus);
    cx.notify();
  } else if (std::holds_alternative<nf::NodeLeft>(event)) {
    nodes.entered_portal.reset();
    s.focus_terminal(std::nullopt, w, cx);
  } else {
    cx.notify();
  }
}

// What a saved view's key says goes to the notice.
void view_said(CanvasSurface& s, const node_focus::ViewNotice& said, gui::Cx<CanvasSurface>& cx) {
  if (said.text) s.notice = *said.text;
  s.apply({}, cx);
}

// A row of the needs-you list pressed: the camera goes to its node.
void needs_you_asked(CanvasSurface& s, const needs_you_list::NeedsYouEvent& event, gui::Window& w,
                     gui::Cx<CanvasSurface>& cx) {
  if (const auto* pressed = std::get_if<needs_you_list::FocusNode>(&event)) s.focus_node(pressed->node, w, cx);
}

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

// What the palette asks for: the menus closed as it opens, the keys back
// where they were as it closes, then the chosen command run.
void palette_asked(CanvasSurface& s, const palette::PaletteEvent& event, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (event.opened) {
    s.menu().context_menu.reset();
    s.layers().menu_open = false;
  }
  if (event.closed) w.focus(s.focused_terminal ? s.input_focus : s.canvas_focus);
  if (event.chosen) s.run_palette_command(*event.chosen, w, cx);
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
  // The needs-you list, the connection banner's restart button and the
  // welcome card.
  needs_you().list_focus = cx.focus_handle();
  needs_you().canvas_focus = canvas_focus;
  needs_you().reach = reach_into<needs_you_list::NeedsYouList, needs_you_list::NeedsYouEvent>(
      cx, &CanvasSurface::needs_you, needs_you_asked);
  banners().restart_focus = cx.focus_handle();
  library().canvas_focus = canvas_focus;
  library().reach = reach_into<library::ArrangementLibrary, library::LibraryNotice>(
      cx, &CanvasSurface::library,
      [](CanvasSurface& s, const library::LibraryNotice& said, gui::Window&, gui::Cx<CanvasSurface>&) {
        s.notice = said.text;
      });
  banners().reach = reach_into<banners::Banners, banners::BannerEvent>(
      cx, &CanvasSurface::banners,
      [](CanvasSurface&, const banners::BannerEvent&, gui::Window&, gui::Cx<CanvasSurface>&) {});
  welcome().focus = cx.focus_handle();
  // The find bar's field and buttons run inside the surface's update; when
  // the bar closes, the keys go back to the searched terminal.
  find().reach = reach_into<find::TerminalFind, find::FindClosed>(cx, &CanvasSurface::find, give_keys_back);
  welcome().reach = reach_into<welcome::WelcomeCard, welcome::WelcomeEvent>(cx, &CanvasSurface::welcome, welcome_asked);
  composer().reach =
      reach_into<composer::ComposerOverlay, composer::ComposerEvent>(cx, &CanvasSurface::composer, composer_asked);
  usage().canvas_focus = canvas_focus;
  usage().reach =
      reach_into<usage_panel::UsageOverlay, usage_panel::ChipPressed>(cx, &CanvasSurface::usage, usage_chip_pressed);
  palette().reach =
      reach_into<palette::CommandPalette, palette::PaletteEvent>(cx, &CanvasSurface::palette, palette_asked);
  palette().neighbours = [o = overlays_.get()] {
    return palette::Neighbours{
        .minimap = o->minimap.setting.mode(), .library_shown = o->library.shown(), .layers = o->layers.chips_shown()};
  };
  layers().canvas_focus = canvas_focus;
  layers().reach = reach_into<layer_chip::LayerChipOverlay, layer_chip::LayerChipEvent>(cx, &CanvasSurface::layers,
                                                                                        layer_chip_asked);
  menu().reach = reach_into<menu::MenuOverlay, menu::MenuEvent>(cx, &CanvasSurface::menu, menu_asked);
  // The in-place fields' Enter and Escape end their edit inside the
  // surface's update.
  rename().canvas_focus = canvas_focus;
  rename().reach = reach_into<rename::Rename, rename::Ended>(cx, &CanvasSurface::rename, edit_ended);
  words().canvas_focus = canvas_focus;
  words().reach = reach_into<rename::Words, rename::Ended>(cx, &CanvasSurface::words, edit_ended);
  minimap().canvas_focus = canvas_focus;
  minimap().reach =
      quiet_reach_into<minimap::Minimap, minimap::MinimapEvent>(cx, &CanvasSurface::minimap, minimap_asked);
  // A note or project file edited in place holds its own focus and input.
  nodes().edit_focus = cx.focus_handle();
  nodes().canvas_focus = canvas_focus;
  // What the input method commits or composes goes to the edit; the
  // surface then takes up what the edit is.
  nodes().edit_input = nodes::make_edit_input(ports_.text_input, [weak = cx.weak(), app = &cx.app()] {
    weak.update(*app, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.marked_text.reset();
      s.nodes().sync_edit(s.ports().edit.get());
      cx.notify();
    });
  });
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

void CanvasSurface::open_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto event = palette().open(library().folder(), window, cx.app())) palette_asked(*this, *event, window, cx);
  cx.notify();
}
void CanvasSurface::open_palette_with(std::string_view query, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto event = palette().open_with(library().folder(), query, window, cx.app())) {
    palette_asked(*this, *event, window, cx);
  }
  cx.notify();
}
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

void CanvasSurface::run_menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto event = menu().run(action, window, cx.app())) menu_asked(*this, *event, window, cx);
  cx.notify();
}

void CanvasSurface::start_rename(NodeId node, gui::Cx<CanvasSurface>& cx) {
  if (const auto start = rename().start(node)) {
    rename_started(*this, *start);
    cx.notify();
  }
}

void CanvasSurface::start_rename(NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (const auto start = rename().start(node, window)) {
    rename_started(*this, *start);
    cx.notify();
  }
}

void CanvasSurface::start_address(NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (const auto start = rename().start_address(node, window)) {
    rename_started(*this, *start);
    cx.notify();
  }
}

void CanvasSurface::controller_action(const ctl::CanvasAction& action, gui::Cx<CanvasSurface>& cx) {
  auto commands = document_->controller().action(document_->session().core.document(), action);
  apply(std::move(commands), cx);
}

void CanvasSurface::focus_node(NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto asked = node_focus().focus_node(node)) node_focus_asked(*this, *asked, window, cx);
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
  if (const auto ended = words().finish_on_press(window)) return edit_ended(*this, *ended, window, cx);
  // A press on the canvas stores an open rename first, then goes on; a
  // refused title keeps its notice on screen, and the press ends there.
  if (const auto ended = rename().finish(true, window, cx.app())) {
    edit_ended(*this, *ended, window, cx);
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

gui::Element CanvasSurface::toolbar(gui::Cx<CanvasSurface>& cx) {
  const auto pal = document_->palette();
  gui::Block panel = paint::overlay_panel("toolbar", pal);
  panel.track_focus(toolbar_focus).role(gui::Role::Group, "Tools");
  ui_kit::primitives::tab_navigation(panel, toolbar_focus);
  const auto current = document_->controller().tool;
  for (const Tool& t : kTools) {
    auto b = ui_kit::primitives::button::button(t.id, t.label, pal)
                 .name(fmt::format("{} tool", t.label))
                 .hint(t.hint)
                 .icon(t.icon)
                 .icon_only()
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .size(ui_kit::ButtonSize::Medium)
                 .selected(current == t.kind)
                 .on_click(cx.listener([kind = t.kind](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                       gui::Cx<CanvasSurface>& cx) {
                   w.focus(s.canvas_focus);
                   s.controller_action(ctl::action::Tool{kind}, cx);
                 }));
    if (t.kind) {
      if (const uint32_t tint = paint::kind_color(*t.kind, pal.canvas)) b = std::move(b).icon_color(tint);
    }
    panel.child(std::move(b));
  }
  return gui::block().absolute().bottom(16).left(0).right(0).row().justify_center().child(std::move(panel));
}

gui::Element CanvasSurface::zoom_group(gui::Cx<CanvasSurface>& cx) {
  const auto pal = document_->palette();
  gui::Block panel = paint::overlay_panel("zoom", pal);
  panel.track_focus(zoom_focus);
  ui_kit::primitives::tab_navigation(panel, zoom_focus);
  const std::string percent = zoom_percent(document_->controller().camera.zoom);
  struct Z {
    const char* id;
    std::string label;
    std::optional<ui_kit::icon::Icon> icon;
    ctl::CanvasAction action;
    std::string name;
  };
  const Z buttons[] = {
      {"zoom-out", "Zoom out", ui_kit::icon::Icon::Minus, ctl::action::ZoomOut{}, "Zoom out"},
      {"zoom-reset", percent, std::nullopt, ctl::action::ZoomReset{}, fmt::format("Reset zoom, now {}", percent)},
      {"zoom-in", "Zoom in", ui_kit::icon::Icon::Plus, ctl::action::ZoomIn{}, "Zoom in"},
      {"zoom-fit", "Fit", std::nullopt, ctl::action::FitAll{}, "Fit all nodes"},
  };
  for (const Z& z : buttons) {
    auto b = ui_kit::primitives::button::button(z.id, z.label, pal)
                 .name(z.name)
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .size(ui_kit::ButtonSize::Medium)
                 .on_click(cx.listener([action = z.action](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                           gui::Cx<CanvasSurface>& cx) {
                   w.focus(s.canvas_focus);
                   s.controller_action(action, cx);
                 }));
    if (z.icon) b = std::move(b).icon(*z.icon).icon_only().with_tooltip();
    panel.child(std::move(b));
  }
  panel.child(minimap().switch_button());
  return panel;
}

gui::Block CanvasSurface::canvas_root(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto pal = document_->palette();
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
  gui::Block root;
  root.id("canvas")
      .role(gui::Role::Canvas, canvas_name(doc, document_->display_name(), c.selection))
      .key_context("Canvas")
      .track_focus(canvas_focus)
      .focus_place()
      .absolute()
      .top(0)
      .left(0)
      .w_full()
      .h_full()
      .overflow_hidden()
      .background(ui_kit::color(pal.canvas));
  root.access_children(
      [entries = std::make_shared<const std::vector<gui::AccessChild>>(access_entries())] { return *entries; });
  auto act = [&](auto tag, auto fn) {
    using A = decltype(tag);
    root.on_action<A>(
        cx.listener([fn](CanvasSurface& s, const A&, gui::Window& w, gui::Cx<CanvasSurface>& cx) { fn(s, w, cx); }));
  };
  using S = CanvasSurface;
  using W = gui::Window;
  using X = gui::Cx<CanvasSurface>;
  auto ca = [](ctl::CanvasAction a) { return [a](S& s, W&, X& cx) { s.controller_action(a, cx); }; };
  root.on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, W& w, X& cx) {
    // Alt and a digit: the saved views; the key goes no further.
    if (auto said = s.node_focus().view_key_down(e)) {
      view_said(s, *said, cx);
      w.stop_propagation();
      return;
    }
    if (s.nodes().node_key_down(e, w)) {
      cx.notify();
      return;
    }
    if (e.keystroke.key == "space" && !s.space_held) {
      s.space_held = true;
      s.document_->controller().pan_mode = true;
      cx.notify();
    }
  }));
  root.on_key_up(cx.listener([](S& s, const gui::KeyUpEvent& e, W&, X& cx) {
    if (e.keystroke.key == "space") {
      s.space_held = false;
      s.document_->controller().pan_mode = false;
      cx.notify();
    }
  }));
  act(canvas::Undo{}, ca(ctl::action::Undo{}));
  act(canvas::Redo{}, ca(ctl::action::Redo{}));
  act(canvas::DeleteSelection{}, [](S& s, W&, X& cx) {
    s.document_->request_delete();
    s.apply({}, cx);
  });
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
  act(canvas::SelectNextNode{}, [](S& s, W&, X& cx) {
    if (s.node_focus().select_step(true)) cx.notify();
  });
  act(canvas::SelectPreviousNode{}, [](S& s, W&, X& cx) {
    if (s.node_focus().select_step(false)) cx.notify();
  });
  act(canvas::EnterNode{}, [](S& s, W& w, X& cx) {
    if (auto asked = s.node_focus().enter_node(s.nodes().node_text_shown())) node_focus_asked(s, *asked, w, cx);
  });
  act(canvas::FitSelection{}, ca(ctl::action::FitSelection{}));
  act(canvas::FocusSelection{}, ca(ctl::action::FocusSelection{}));
  act(canvas::Cancel{}, [](S& s, W& w, X& cx) { s.cancel(w, cx); });
  act(canvas::CycleMinimap{}, [](S& s, W&, X& cx) {
    s.notice = s.minimap().cycle();
    cx.notify();
  });
  act(canvas::SelectAll{}, ca(ctl::action::SelectAll{}));
  act(canvas::GroupSelection{}, ca(ctl::action::GroupSelection{}));
  act(canvas::UngroupSelection{}, ca(ctl::action::UngroupSelection{}));
  act(canvas::ToolSelect{}, ca(ctl::action::Tool{std::nullopt}));
  act(canvas::ToolTerminal{}, ca(ctl::action::Tool{NodeKind::Terminal}));
  act(canvas::ToolNote{}, ca(ctl::action::Tool{NodeKind::MarkdownNote}));
  act(canvas::ToolRectangle{}, ca(ctl::action::Tool{NodeKind::Rectangle}));
  act(canvas::ToolLabel{}, ca(ctl::action::Tool{NodeKind::Label}));
  act(canvas::ToolText{}, ca(ctl::action::Tool{NodeKind::TextBlock}));
  act(canvas::ApproveFirst{}, [](S& s, W&, X& cx) {
    s.agent(agent_action::Answer{true, s.needs_you().first_row}, cx);
  });
  act(canvas::DenyFirst{}, [](S& s, W&, X& cx) { s.agent(agent_action::Answer{false, s.needs_you().first_row}, cx); });
  act(canvas::ComposeSelection{}, [](S& s, W& w, X& cx) {
    if (auto refused = s.composer().open(w, cx.app())) s.notice = std::move(*refused);
    cx.notify();
  });
  act(canvas::Paste{}, [](S& s, W& w, X& cx) { s.paste_onto_canvas(w, cx); });
  // In-place rename: F2 renames the one selected node.
  act(canvas::RenameSelection{}, [](S& s, W& w, X& cx) {
    const auto& sel = s.document_->controller().selection;
    if (sel.size() == 1) s.start_rename(*sel.begin(), w, cx);
  });
  // The command palette.
  act(canvas::OpenPalette{}, [](S& s, W& w, X& cx) { s.open_palette(w, cx); });

  root.child(paint_element(window, cx));
  // The welcome card while the canvas is empty; focus that was in it goes
  // back to the canvas when it goes.
  const bool welcome_had_focus = welcome().shown && window.contains_focused(welcome().focus.id());
  std::optional<gui::Element> card;
  if (document_->session().core.document().nodes.empty()) card = welcome().view();
  welcome().shown = card.has_value();
  if (card) root.child(std::move(*card));
  if (welcome_had_focus && !welcome().shown) window.focus(canvas_focus);
  // The usage chip, with the open panel above it, at the bottom left.
  const auto height = area ? std::optional(area->size.height) : std::nullopt;
  if (auto chip = usage().view(height, window, cx.app())) root.child(std::move(*chip));
  std::optional<std::string> shown = notice;
  if (!shown && c.tool) shown = "Drag to size or click for default · Esc";
  // The notice column: the connection banner first, then the notice.
  auto banner = banners().view();
  if (shown || banner) {
    gui::Block column;
    column.absolute().top(12).left(0).right(0).column().items_center().gap(8);
    if (banner) column.child(std::move(*banner));
    if (shown) {
      gui::Block frame = paint::overlay_panel("canvas-notice-frame", pal);
      frame.child(gui::block()
                      .id("canvas-notice")
                      .role(gui::Role::Status, *shown)
                      .px(12)
                      .text_size(12)
                      .text_color(ui_kit::color(pal.text_secondary))
                      .child(gui::label(*shown)));
      column.child(std::move(frame));
    }
    root.child(std::move(column));
  }
  root.child(toolbar(cx));
  // The bottom-right column: the minimap's tooltip and panel above the zoom
  // group.
  gui::Block corner;
  corner.absolute().bottom(16).right(16).column().items_end().gap(8);
  for (auto& e : minimap().view(painted())) corner.child(std::move(e));
  corner.child(zoom_group(cx));
  root.child(std::move(corner));
  // The top-right box: the needs-you list with the minimap's rail probe
  // beside it; without the list the minimap has nothing to stay clear of.
  if (auto rail = needs_you().view(window, cx.app())) {
    root.child(std::move(rail->child(minimap().rail_probe())));
  } else {
    minimap().clear_rail();
  }
  return root;
}

gui::Element CanvasSurface::render(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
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
  std::string layer_name = "Terminal";
  if (focused_terminal) layer_name = fmt::format("Terminal {}", doc.find_node(*focused_terminal)->title);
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
      .track_focus(input_focus)
      .focus_place()
      .on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, W& w, X& cx) { s.terminal_key_down(e, w, cx); }))
      .on_action<terminal::TerminalPaste>(cx.listener([](S& s, const terminal::TerminalPaste&, W& w, X&) {
        if (s.focused_terminal) s.paste_into(*s.focused_terminal, w);
      }))
      .on_action<terminal::LeaveNode>(cx.listener([](S& s, const terminal::LeaveNode&, W& w, X& cx) {
        const node_focus::Entered entered{s.focused_terminal, s.nodes().entered_portal,
                                          s.nodes().in_place_edit.has_value()};
        node_focus_asked(s, s.node_focus().leave_node(entered), w, cx);
      }))
      .on_action<terminal::TerminalCopy>(
          cx.listener([](S& s, const terminal::TerminalCopy&, W& w, X&) { s.copy_selection(w); }))
      .on_action<terminal::TerminalFind>(cx.listener([](S& s, const terminal::TerminalFind&, W& w, X& cx) {
        if (!s.focused_terminal) return;
        s.find().open(*s.focused_terminal, w, cx.app());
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

  // The overlays in their fixed order, each drawn above those before it.
  gui::Block outer;
  // 1 and 2: the canvas root and the terminal input layer.
  outer.size_full()
      .child(canvas_root(window, cx))
      .child(std::move(layer))
      .child(nodes().edit_layer(*document_).on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, W& w, X& cx) {
        if (s.ports().edit && s.nodes().edit_key_down(*s.ports().edit, e, w, s.canvas_focus)) cx.notify();
      })));
  // Cards dragged from the arrangement library, then files from the
  // desktop.
  outer.on_drop<library::ArrangementDrag>(
      [weak = cx.weak()](const library::ArrangementDrag& drag, W& w, gui::App& app) {
        weak.update(app, [&](S& s, X& cx) {
          if (!s.area) return;
          if (auto said = s.library().dropped(drag, w.mouse_position(), *s.area)) s.notice = said->text;
          cx.notify();
        });
      });
  outer.on_drop<gui::ExternalPaths>([weak = cx.weak()](const gui::ExternalPaths& drop, W& w, gui::App& app) {
    weak.update(app, [&](S& s, X& cx) { s.files_dropped(drop.paths, w.mouse_position(), w, cx); });
  });
  // 3: the in-place title or portal address field.
  if (auto title = rename().view(area, window, cx.app())) outer.child(std::move(*title));
  // 4: the in-place words editor.
  if (auto editor = words().view(area, window, cx.app())) outer.child(std::move(*editor));
  // 5: the find bar.
  // The find bar, while its terminal shows.
  if (find().shown && area) {
    if (const auto geometry = terminal_geometry(find().shown->target)) {
      if (auto bar = find().view(*geometry, *area)) outer.child(std::move(*bar));
    }
  }
  // 6: the layer chip with its menu, then the new-layer form.
  if (auto chip = layers().view(window, cx.app())) outer.child(std::move(*chip));
  if (auto form = layers().form_view(cx.app())) outer.child(std::move(*form));
  // 7: the while-you-were-away banner.
  if (auto banner = banners().away_view()) outer.child(std::move(*banner));
  // 8 and 9: the arrangement form and library.
  if (auto form = library().form_view()) outer.child(std::move(*form));
  if (auto panel = library().view(window, cx.app())) outer.child(std::move(*panel));
  // 10: the prompt composer.
  if (auto card = composer().view()) outer.child(std::move(*card));
  // 11: the agent sheet.
  if (auto sheet = ports_.agent_sheet ? ports_.agent_sheet->agent_sheet_view(window.app()) : std::nullopt) {
    outer.child(std::move(*sheet));
    sheet_shown = true;
  } else if (sheet_shown) {
    // A closed sheet gives the keyboard back to the canvas.
    sheet_shown = false;
    window.focus(canvas_focus);
  }
  // 12: the command palette.
  if (auto shown = palette().view(window, cx.app())) outer.child(std::move(*shown));
  // 13: the context menu.
  for (auto& e : menu().elements(area, window, cx.app())) outer.child(std::move(e));
  // 14: the confirmation dialog, above everything.
  if (auto asked = document_->pending()) {
    auto answer = [weak = cx.weak()](bool accept) {
      return [weak, accept](gui::Window& w, gui::App& app) {
        weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.resolve_pending(accept, w, cx); });
      };
    };
    auto other = [weak = cx.weak()](gui::Window& w, gui::App& app) {
      weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
        s.document_->choose_other();
        w.focus(s.canvas_focus);
        s.apply({}, cx);
        s.tell_detached(cx);
      });
    };
    outer.child(confirm_dialog(*asked, document_->palette(), confirm_focus, answer(false), answer(true), other));
    // The question holds the keyboard until it is answered.
    if (!window.is_focused(confirm_focus.id())) window.focus(confirm_focus);
  }
  return outer;
}

}  // namespace korvale_desktop::canvas::surface
