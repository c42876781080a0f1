// The canvas as the window shows it: the painted canvas with its tool bar,
// zoom group and notice, the terminal input layer and the context menu, and
// everything the keyboard and the pointer do to them. It owns only pointer,
// focus and menu state; the document and the controller are reached through
// a DocumentPort, the terminals of terminal nodes through a TerminalPort,
// the rest through the narrow ports it is given (surface_ports.h).
//
//   auto surface = cx.create<surface::CanvasSurface>(document_port, terminal_port);
//   ... .child(gui::view(surface))
//
// UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/paint/frame.h"
#include "korvale-desktop/canvas/surface/find/find_bar.h"
#include "korvale-desktop/canvas/surface/library/library_panel.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "korvale-desktop/canvas/surface/menu.h"
#include "korvale-desktop/canvas/surface/minimap.h"
#include "korvale-desktop/canvas/surface/minimap_settings.h"
#include "korvale-desktop/canvas/surface/node_input.h"
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"
#include "korvale-desktop/canvas/surface/surface_ports.h"
#include "korvale-desktop/canvas/surface/terminal_geometry.h"
#include "korvale-desktop/canvas/surface/terminal_selection.h"
#include "platform/gui/element.h"
#include "platform/gui/input_handler.h"
#include "platform/gui/window.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {

class TerminalText;

// The words field's text size, in window pixels.
inline constexpr float kWordsFieldTextSize = 14;
// The in-place title field: its text size and its most characters.
inline constexpr float kTitleFieldTextSize = 13;
inline constexpr float kAddressFieldTextSize = 12;
inline constexpr uint64_t kTitleLimit = 64;
// A portal's address field takes what an address may be (8 KiB).
inline constexpr uint64_t kAddressLimit = 8192;
// The new-layer form's fields: most characters of the name and the branch.
inline constexpr uint64_t kLayerNameLimit = 64;
inline constexpr uint64_t kBranchLimit = 255;

class CanvasSurface {
 public:
  CanvasSurface(gui::Cx<CanvasSurface>& cx, SurfacePorts ports);
  // Over every port `document` implements; without a composer port,
  // Ctrl+Enter opens no prompt composer.
  template <class Document>
  CanvasSurface(gui::Cx<CanvasSurface>& cx, std::shared_ptr<Document> document,
                std::shared_ptr<TerminalPort> terminals, std::shared_ptr<ComposerPort> composer = nullptr)
      : CanvasSurface(cx, ports_of(document, std::move(terminals), std::move(composer))) {}

  gui::Element render(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Focus handles: the canvas root and the terminal input layer.
  gui::FocusHandle canvas_focus;
  gui::FocusHandle input_focus;
  gui::FocusHandle toolbar_focus;
  gui::FocusHandle zoom_focus;
  gui::FocusHandle confirm_focus;  // the confirmation dialog, while one is open

  std::optional<model::NodeId> focused_terminal;  // keys go to its terminal
  std::optional<model::NodeId> term_drag;         // a text selection drag in its terminal
  // Where a press on the entered terminal's title bar went down: released
  // there (a click, not a move) it gives the keyboard to the canvas.
  std::optional<gui::Point> title_press;
  std::optional<ContextMenu> context_menu;
  std::optional<std::string> notice;
  // The canvas's own notice when `notice` shows it (an agent action's
  // answer): it goes when the canvas's does, so "Restart … to sign in"
  // never outlives the restart.
  std::optional<std::string> notice_of_canvas;
  std::optional<std::string> marked_text;
  bool space_held = false;
  bool sheet_shown = false;  // the agent sheet was drawn last frame
  float cell_width = app_core::terminal_grid::kCellWidth;
  float term_wheel_rest = 0;
  std::optional<gui::Bounds> area;  // the canvas area in the window, from the last prepaint

  // The operations behind actions, buttons and menu entries.
  void controller_action(const app_core::canvas::controller::CanvasAction& action, gui::Cx<CanvasSurface>& cx);
  // What the user asked of an agent, through the document port.
  void agent(AgentAction action, gui::Cx<CanvasSurface>& cx);
  void apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx);
  // The canvas notice goes, the status bar's copy with it.
  void clear_notice() {
    notice.reset();
    document_->clear_notice();
  }
  void cancel(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void enter_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void select_step(bool forward, gui::Cx<CanvasSurface>& cx);
  void focus_terminal(std::optional<model::NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void leave_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool paste_into(model::NodeId node, gui::Window& window);
  // Copied files, else the first picture, shared into the terminal
  // (drops.cpp); false when the clipboard holds neither.
  bool share_clipboard(model::NodeId node, gui::ClipboardItem item);
  // Copied files, else the first picture, shared onto the canvas as cards
  // under the pointer (drops.cpp); a clipboard of text alone does nothing.
  void paste_onto_canvas(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool copy_selection(gui::Window& window);
  // A terminal node's body and grid as the canvas shows it now (a move or
  // resize in progress included); none for a node that is gone.
  std::optional<TerminalGeometry> terminal_geometry(model::NodeId node);
  // A selection gesture in the terminal at a window point.
  void select_in_terminal(model::NodeId node, SelectMode mode, gui::Point point);
  // The web address under a window point of the terminal, as last painted.
  std::optional<std::string> link_at(model::NodeId node, gui::Point point);
  void menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void resolve_pending(bool accept, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Emits MachineDetached for each machine the answer detached.
  void tell_detached(gui::Cx<CanvasSurface>& cx);

  // Pointer and keys, as the listeners hand them over.
  void mouse_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void mouse_move(const gui::MouseMoveEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void mouse_up(const gui::MouseUpEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void wheel(const gui::ScrollWheelEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void terminal_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void typed(const std::string& text);

  // The prompt composer (composer_overlay.cpp): opening it for the selected
  // agents, the field's events, and its card over the canvas.
  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> composer_field;
  gui::Subscription composer_subscription;
  void open_composer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void composer_event(const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Editing a label's or text block's words (words_overlay.cpp): starting
  // it, the field's events, and ending it on a press on the canvas (true
  // when an edit ran: the press then does nothing else).
  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> words_field;
  gui::Subscription words_subscription;
  uint64_t words_serial = 0;  // the edit the field was made for
  void start_words(model::NodeId node, gui::Cx<CanvasSurface>& cx);
  void words_event(const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool finish_words_on_press(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Renaming a node in place (rename.cpp): F2, the menu and the palette
  // start it; the title field over the node ends it with Enter (stored),
  // Escape (dropped) or a press on the canvas (stored).
  struct Renaming {
    model::NodeId node;
    std::string title;    // what the field starts with
    uint64_t serial = 0;  // a new start: a new field
    bool address = false;  // a portal's page address instead of the title
  };
  std::optional<Renaming> renaming;
  std::optional<gui::Handle<ui_kit::text_field::TextField>> rename_field;
  gui::Subscription rename_subscription;
  uint64_t rename_serial = 0;        // the start the field was made for
  uint64_t rename_starts = 0;
  void start_rename(model::NodeId node, gui::Cx<CanvasSurface>& cx);
  // The same field over a portal's band, for the address of its page: a
  // new address opens there (http, https and about:blank only).
  void start_address(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The same from a key: the keys typed next go to the field.
  void start_rename(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Ends the rename, storing the title with `commit`; true when the title
  // was refused (the notice says why).
  bool finish_rename(bool commit, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void rename_event(const ui_kit::text_field::TextFieldEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Node focus, saved views, the minimap and the accessibility tree (the
  // keys and minimap work; node_focus.cpp, saved_views.cpp, minimap*.cpp,
  // access.cpp). focus_node enters a node from anywhere (Enter, the
  // palette, the needs-you list); the views are the canvas document's 1 to
  // 9; delete_view gives the refusal's text, or shows "View {} deleted".
  void focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // A terminal or agent node the user just added is entered at the next
  // frame, so that what is typed next is its program's and never a canvas
  // letter key: node_ids() before the change, note_added after it, and the
  // frame enters what was noted.
  std::optional<model::NodeId> added_terminal;
  // The one node the user just added, of any kind: the next frame brings
  // it into view when it landed partly outside it.
  std::optional<model::NodeId> added_node;
  std::vector<model::NodeId> node_ids() const;
  void note_added(const std::vector<model::NodeId>& before);
  void enter_added(gui::Window& window);
  void save_view(int n, gui::Cx<CanvasSurface>& cx);
  void recall_view(int n, gui::Cx<CanvasSurface>& cx);
  std::optional<std::string> delete_view(int n, gui::Cx<CanvasSurface>& cx);
  void set_minimap_mode(app_core::canvas::minimap::MinimapMode mode, gui::Cx<CanvasSurface>& cx);
  void cycle_minimap(gui::Cx<CanvasSurface>& cx);
  // Placed beside the needs-you list: keeps the list's bottom edge current
  // for the minimap, which stays clear of it.
  gui::Element rail_probe(gui::Cx<CanvasSurface>& cx);
  MinimapState minimap;
  MinimapSetting minimap_setting;

  // Terminal find (find_overlay.cpp): the bar over the entered terminal,
  // one search step (older or newer, from the bottom again with restart),
  // closing it, and the bar as drawn while its terminal shows.
  std::optional<FindBar> find_bar;
  void open_find(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void run_find(std::string_view query, bool older, bool restart, gui::Cx<CanvasSurface>& cx);
  void close_find(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::string find_text(const gui::App& app) const;
  std::optional<gui::Element> find_overlay(gui::Cx<CanvasSurface>& cx);

  // Notes, project files and file trees, and portals (node_input.cpp): what
  // is entered or edited in place, one entry point per kind (true: the
  // input was handled), the routing of a press on their body and of a key.
  std::optional<model::NodeId> entered_portal;
  std::optional<model::NodeId> entered_file;
  std::optional<model::NodeId> in_place_edit;  // a note or project file edited in place
  // The caret of the note or project file edited in place, in window
  // pixels, as the last paint drew it (for the input method's box).
  std::optional<gui::Bounds> edit_caret() const;
  bool note_input(model::NodeId node, const NodeInput& input, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool file_input(model::NodeId node, const NodeInput& input, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool portal_input(model::NodeId node, const NodeInput& input, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // A press on a portal's navigation buttons or tab slots: true when it
  // ran one (the press then does nothing else).
  bool portal_band_press(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The wheel over the entered portal's page: true when the page took it.
  bool portal_wheel(const gui::ScrollWheelEvent& e);
  // True when the press began or went on with an in-place edit: the press
  // then does nothing else.
  bool press_node_body(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Whether the canvas draws the text of notes and file nodes at its zoom:
  // below that their text is neither edited nor pressed into.
  bool node_text_shown() const;
  bool node_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // In-place editing of notes and project files (text_edit.cpp): the edit's
  // keyboard focus and input layer, its input-method handler, the keys,
  // and taking up what the document says is edited now.
  gui::FocusHandle edit_focus;
  std::shared_ptr<gui::InputHandler> edit_input;
  gui::Element edit_layer(gui::Cx<CanvasSurface>& cx);
  bool edit_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void sync_edit();
  std::optional<gui::Bounds> edit_caret_rect() const;
  DocumentPort* document() { return document_.get(); }
  // The narrow ports given (none where not).
  const SurfacePorts& ports() const { return ports_; }

  // The command palette (palette.cpp, palette_run.cpp): the open palette,
  // opening and closing it, its entries and matches best first, its arrow
  // keys, and running the highlighted match.
  struct CommandPalette {
    gui::Handle<ui_kit::text_field::TextField> field;
    size_t selected = 0;  // the highlighted row among the matches
    // The (id, name) pairs of the arrangements when it opened.
    std::vector<std::pair<std::string, std::string>> arrangements;
    gui::Subscription events;
  };
  std::optional<CommandPalette> command_palette;
  void open_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Opens it with a query typed in.
  void open_palette_with(gui::Window& window, std::string_view query, gui::Cx<CanvasSurface>& cx);
  void close_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool palette_open() const { return command_palette.has_value(); }
  std::vector<palette::CommandEntry> command_entries(gui::App& app);
  std::vector<palette::CommandEntry> palette_matches(gui::App& app);
  void palette_arrow(bool down, gui::Cx<CanvasSurface>& cx);
  void run_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void run_command(const palette::Command& command, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The minimap mode in force, which the palette's minimap entries follow.
  app_core::canvas::minimap::MinimapMode palette_minimap_mode() { return minimap_setting.mode(); }
  // The palette's sound entries (sound_entries.cpp): the settings in force
  // (none before the cue state was made) and what running one does.
  std::optional<palette::SoundState> palette_sound();
  void run_sound(const palette::Command& command, gui::Cx<CanvasSurface>& cx);

  // Arrangements (arrangement_form.cpp, library_*.cpp): the save form over
  // the canvas, stamping, and the library panel at the canvas's right edge
  // with its cards, renames, deletes with undo, sharing and drops.
  struct ArrangementForm {
    std::vector<model::NodeId> ids;  // selected when it opened; empty: the whole canvas
    gui::FocusHandle focus;          // the card: Tab stays inside it
    gui::Handle<ui_kit::text_field::TextField> name_field;
    gui::Subscription subscription;
  };
  std::optional<ArrangementForm> arrangement_form;
  std::optional<library::Library> library;
  void open_arrangement_form(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void finish_arrangement(bool save, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void stamp_arrangement_at(const std::string& id, std::optional<app_core::Point> at, gui::Cx<CanvasSurface>& cx);
  // The palette's delete: refused for shared ones, with the text shown.
  void delete_arrangement(const std::string& id, gui::Cx<CanvasSurface>& cx);
  void toggle_library(gui::Cx<CanvasSurface>& cx);
  void refresh_library();
  // A word on the caps or the arrangements where they are changed, while
  // that shows (settings sync's, of a change made here that another
  // computer's replaced): under the usage panel's caps, in the library.
  bool caps_shown() const { return ports_.usage && ports_.usage->state.open; }
  bool library_shown() const { return library.has_value(); }
  void say_about_caps(std::string text, gui::Cx<CanvasSurface>& cx);
  void say_in_library(std::string text, gui::Cx<CanvasSurface>& cx);
  void library_start_rename(const std::string& id, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void library_finish_rename(bool commit, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void library_delete(const std::string& id, gui::Cx<CanvasSurface>& cx);
  void library_undo(gui::Cx<CanvasSurface>& cx);
  void library_share(const std::string& id, bool team, gui::Cx<CanvasSurface>& cx);
  // A card dropped at a window point.
  void arrangement_dropped(const library::ArrangementDrag& drag, gui::Point at, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> arrangement_view(gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> library_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The layer chip and its menu (layer_chip.cpp) and the new-layer form
  // (layer_form*.cpp). Both only emit a LayerAction for the workbench.
  struct NewLayerForm {
    gui::FocusHandle focus;  // the card: Tab stays inside it
    gui::Handle<ui_kit::text_field::TextField> name;
    gui::Handle<ui_kit::text_field::TextField> branch;
    std::vector<gui::Subscription> subscriptions;
  };
  bool layer_menu_open = false;
  std::optional<NewLayerForm> new_layer_form;
  bool shows_layer_chip();
  // With machines attached, what stands in the chip's place.
  std::optional<gui::Element> layers_hidden_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void toggle_layer_menu(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Closes the menu and emits the action.
  void layer_action(LayerAction action, gui::Cx<CanvasSurface>& cx);
  // True when the menu was open (and is closed now).
  bool close_layer_menu(gui::Cx<CanvasSurface>& cx);
  void open_new_layer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void finish_new_layer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void cancel_new_layer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void new_layer_event(const ui_kit::text_field::TextFieldEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> layer_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> new_layer_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // The needs-you list (needs_you_view.cpp), the while-you-were-away
  // banner (away_banner.cpp) and the drops on the canvas (drops.cpp).
  gui::FocusHandle needs_you_focus;
  std::vector<model::NodeId> needs_you_ids;  // the rows shown last frame
  // The first answerable row shown last frame and its question, which the
  // answering keys name.
  std::optional<std::pair<model::NodeId, std::string>> needs_you_first;
  bool needs_you_shown = false;
  bool needs_you_refocus = false;
  std::optional<AwayRecord> away;  // what to tell the user back from an absence
  // Types the answer into the node's terminal; the keyboard stays put.
  void answer_waiting(model::NodeId node, const std::optional<std::string>& prompt, bool approve, gui::Window& window,
                      gui::Cx<CanvasSurface>& cx);
  void dismiss_away(gui::Cx<CanvasSurface>& cx);
  void files_dropped(const std::vector<std::string>& paths, gui::Point at, gui::Window& window,
                     gui::Cx<CanvasSurface>& cx);

  // Connection banners and the service restart (banners_view.cpp): the
  // banner at the head of the notice column, and the question whether to
  // restart a machine's terminal service (none: this computer), asked after
  // a probe that runs off the UI thread.
  gui::FocusHandle service_restart_focus;
  gui::Task<void> service_probe_task;
  void ask_service_restart(const std::optional<std::string>& machine, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> banner_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // The welcome card of an empty canvas (welcome_view.cpp): its focus,
  // whether it was drawn last frame, the install text copied last and the
  // timer that shows it as copied no longer.
  gui::FocusHandle welcome_focus;
  bool welcome_shown = false;
  std::optional<std::pair<model::node::AgentPreset, std::chrono::steady_clock::time_point>> copied_install;
  gui::Task<void> copied_timer;
  void add_from_welcome(model::node::AgentPreset preset, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> welcome_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);

 private:
  std::optional<gui::Element> rename_overlay(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> palette_overlay(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void end_words(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> words_overlay(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  paint::Frame build_frame();
  std::optional<gui::Bounds> caret_rect() const;
  gui::Element paint_element(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  gui::Block canvas_root(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  gui::Element toolbar(gui::Cx<CanvasSurface>& cx);
  gui::Element zoom_group(gui::Cx<CanvasSurface>& cx);
  std::vector<gui::Element> menu_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The pointer over a menu entry or the agents list (menu_view.cpp): the
  // list opens over "New agent here" and closes a while after the pointer
  // went to another entry, unless it came back.
  void menu_hover(std::string_view entry, gui::Cx<CanvasSurface>& cx);
  NodeState menu_node_state(const model::WorkspaceDocument& doc, const MenuTarget& target);
  std::optional<gui::Element> needs_you_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> away_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void composer_edit(const std::optional<FieldEdit>& edit, gui::Cx<CanvasSurface>& cx,
                     std::optional<bool> completing = std::nullopt);
  void composer_send(const std::string& text, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void end_composer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> composer_overlay(gui::Cx<CanvasSurface>& cx);

  // Keys and minimap work.
  bool view_key_down(const gui::KeyDownEvent& e, gui::Cx<CanvasSurface>& cx);
  std::vector<gui::Element> minimap_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  gui::Element minimap_button(gui::Cx<CanvasSurface>& cx);
  void minimap_press(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void minimap_hover(gui::Point p, gui::Cx<CanvasSurface>& cx);
  void minimap_wheel(const gui::ScrollWheelEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void minimap_drag_step(const gui::MouseMoveEvent& e, gui::Cx<CanvasSurface>& cx);
  void minimap_drag_end(gui::Cx<CanvasSurface>& cx);
  std::vector<gui::AccessChild> access_entries() const;
  // What the narrow ports say, or what a canvas without that part has where
  // the surface was given no port for it.
  std::vector<LayerChip> layer_chips();
  std::optional<std::filesystem::path> arrangement_base();
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents();
  std::optional<PortalPage> portal_page(model::NodeId node);
  std::optional<gui::Point> portal_point(model::NodeId node, gui::Point at);
  bool portal_op(model::NodeId node, bridge_wire::portal::PortalOp op);
  std::shared_ptr<const paint::Frame> painted_;  // the frame of this render, for the minimap
  gui::Task<void> submenu_close_;  // the agents list's pending close

  SurfacePorts ports_;
  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<TerminalPort> terminals_;
  std::shared_ptr<TerminalText> text_input_;
  std::shared_ptr<ComposerPort> composer_;
};

// "Canvas {}, {} nodes" and, with a selection, ", selected: {}" with the
// first selected node's title and " and {} more".
std::string canvas_name(const model::WorkspaceDocument& document, const std::string& display_name,
                        const std::set<model::NodeId>& selection);
// The new-layer form's hint about the branch field's text.
std::string new_layer_hint(std::string_view branch);
// The zoom as a whole percent, ties to even ("100%").
std::string zoom_percent(float zoom);
// Whether an entered terminal or portal takes this press as a key (the
// others come as typed text): Ctrl or Alt chords and the named keys, never
// with Super.
bool takes_key_directly(const gui::Keystroke& keystroke);

}  // namespace korvale_desktop::canvas::surface
