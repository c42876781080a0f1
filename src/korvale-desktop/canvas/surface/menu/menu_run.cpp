// What a clicked context-menu entry, segmented item or swatch does. Every
// action but opening the agents list closes the menu before it runs; what
// only the surface can do comes back as the event it asks for.
#include "app_core/canvas/grid.h"
#include "app_core/canvas/intents.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/ports/agent_sheet_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"
#include "korvale-desktop/canvas/surface/ports/file_menu_port.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "korvale-desktop/canvas/surface/ports/terminal_port.h"

namespace korvale_desktop::canvas::surface::menu {

namespace ctl = app_core::canvas::controller;
using model::NodeId;

// Carries out one chosen action in three stages: opening the agents list returns early and keeps
// the menu, anything else first closes the menu and drops the pending list close, then a visit
// picks the branch for the action's type. Branches either call a port directly and return nothing,
// or return a MenuEvent for the surface to carry out. The document and controller are read at the
// time of the click, so titles, frames and selections come from the current state and not from the
// frame that drew the entry.
std::optional<MenuEvent> MenuOverlay::run(const MenuAction& action, gui::Window& window, gui::App& app) {
  // The one entry that keeps the menu: it opens the agents beside it.
  if (std::holds_alternative<menu_action::OpenAgents>(action)) {
    // With no menu open there is nothing to mark, and the action still ends here without an event.
    if (context_menu) context_menu->agents_open = true;
    return std::nullopt;
  }
  context_menu.reset();
  // Assigning an empty task lets go of the pending close, which belonged to the menu that has just
  // gone.
  submenu_close = {};
  const auto& doc = ports_.document->session().core.document();
  // A mutable reference, because composing replaces the controller's selection below.
  auto& c = ports_.document->controller();
  using bridge_wire::portal::PortalOp;
  // Tab entries go straight to the portal port and give the surface no event; without that port
  // they do nothing.
  auto portal_op = [&](NodeId node, PortalOp op) {
    if (ports_.portals) ports_.portals->portal_input(node, std::move(op));
  };
  return std::visit(
      [&](const auto& a) -> std::optional<MenuEvent> {
        using A = std::decay_t<decltype(a)>;
        // The branches must be if constexpr: each action type has different fields, and only the
        // branch matching A is instantiated.
        if constexpr (std::is_same_v<A, menu_action::SetLocked>) {
          return Apply{{app_core::command::LockNodes{a.ids, a.locked}}};
        } else if constexpr (std::is_same_v<A, menu_action::SetColor>) {
          return Apply{{app_core::command::SetColor{a.ids, a.color}}};
        } else if constexpr (std::is_same_v<A, menu_action::BringToFront>) {
          return Apply{{app_core::command::BringToFront{a.ids}}};
        } else if constexpr (std::is_same_v<A, menu_action::Delete>) {
          // The action carries no ids and none are passed on; the request goes through the
          // document port, and the Apply returned has no commands.
          ports_.document->request_delete();
          return Apply{};
        } else if constexpr (std::is_same_v<A, menu_action::Disconnect>) {
          return Apply{{app_core::command::Disconnect{a.connection}}};
        } else if constexpr (std::is_same_v<A, menu_action::Copy>) {
          // Without selected text the clipboard keeps what it had.
          if (auto text = ports_.terminals->selection_text(a.node)) {
            window.app().write_clipboard(gui::ClipboardItem{*text, {}, {}});
          }
        } else if constexpr (std::is_same_v<A, menu_action::Paste>) {
          return PasteInto{a.node};
        } else if constexpr (std::is_same_v<A, menu_action::AddNode>) {
          // At the pressed point, or beside the nodes that are already there.
          const app_core::Size size = c.new_node_size(a.kind);
          // The pressed point becomes the frame's top-left corner: a press at (130, 70) with a
          // size of 400 by 300 gives {130, 70, 400, 300}, which is snapped for the kind before
          // place_at looks for room.
          const app_core::Rect frame =
              app_core::intents::place_at(doc, app_core::snapped(a.kind, {a.at.x, a.at.y, size.width, size.height}));
          return Apply{{app_core::command::AddNode{ctl::unique_title(doc, a.kind), frame, a.kind}}};
        } else if constexpr (std::is_same_v<A, menu_action::CanvasCommand>) {
          return Apply{c.action(doc, a.action)};
        } else if constexpr (std::is_same_v<A, menu_action::Tidy>) {
          std::vector<NodeId> ids;
          // Fewer than two selected nodes leave ids empty: with one selected the command gets an
          // empty list, with three it gets those three. The same list is used again as
          // keep_in_view, which is therefore set even when empty.
          if (c.selection.size() >= 2) ids.assign(c.selection.begin(), c.selection.end());
          // The nodes just laid out stay in sight.
          return Apply{{app_core::command::Tidy{ids, c.viewport_size}}, ids};
        } else if constexpr (std::is_same_v<A, menu_action::StartDraft>) {
          // The terminal the user just started takes the keys: what is
          // typed next is its program's, never a canvas tool's letter.
          return Apply{{app_core::command::SetDraft{a.node, false}}, std::nullopt, a.node};
        } else if constexpr (std::is_same_v<A, menu_action::RestartTerminal>) {
          // Asks first while a program runs in it.
          if (ports_.agents) return RunAgent{agent_action::Restart{a.node}};
          // Without the agents port the terminal restarts directly, with no question.
          ports_.terminals->restart(a.node);
          return Apply{};
        } else if constexpr (std::is_same_v<A, menu_action::SetPreset>) {
          return RunAgent{agent_action::Switch{a.node, a.preset}};
        } else if constexpr (std::is_same_v<A, menu_action::Agent>) {
          return RunAgent{a.action};
        } else if constexpr (std::is_same_v<A, menu_action::Rename>) {
          return StartRename{a.node};
        } else if constexpr (std::is_same_v<A, menu_action::EditAddress>) {
          return StartRename{a.node, true};
        } else if constexpr (std::is_same_v<A, menu_action::SetPortalProfile>) {
          // The command always gets a concrete profile: none chosen becomes Portal.
          return Apply{
              {app_core::command::SetPortalProfile{a.node, a.profile.value_or(model::node::PortalProfile::Portal)}}};
        } else if constexpr (std::is_same_v<A, menu_action::NewTab>) {
          portal_op(a.node, PortalOp{PortalOp::TabNew{}});
        } else if constexpr (std::is_same_v<A, menu_action::CloseTab>) {
          portal_op(a.node, PortalOp{PortalOp::TabClose{a.tab}});
        } else if constexpr (std::is_same_v<A, menu_action::SaveNoteAs>) {
          if (ports_.edit) ports_.edit->save_note_as(a.node, app.platform());
        } else if constexpr (std::is_same_v<A, menu_action::DiscardNoteEdits>) {
          if (ports_.file_menu) ports_.file_menu->discard_note_edits(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::OpenInApp>) {
          if (ports_.file_menu) ports_.file_menu->open_in_app(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::DeleteSharedFile>) {
          if (ports_.file_menu) ports_.file_menu->delete_shared_file(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::Compose>) {
          // OpenComposer carries no ids, so the selection must be set before it is returned. The
          // old one is replaced, not extended: {4} with ids 2 and 7 becomes {2, 7}.
          c.selection = {a.ids.begin(), a.ids.end()};
          return OpenComposer{};
        } else if constexpr (std::is_same_v<A, menu_action::SetNoteStyle>) {
          return Apply{{app_core::command::StyleNotes{a.ids, a.edit}}};
        } else if constexpr (std::is_same_v<A, menu_action::OpenAgents>) {
        } else if constexpr (std::is_same_v<A, menu_action::ConfigureAgent>) {
          if (ports_.agent_sheet) ports_.agent_sheet->open_agent_sheet(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::ManageAccounts>) {
          return OpenSheet{OpenAgentAccounts{}};
        } else if constexpr (std::is_same_v<A, menu_action::EditRoles>) {
          return OpenSheet{OpenRoles{.new_role = false}};
        } else if constexpr (std::is_same_v<A, menu_action::NewRole>) {
          return OpenSheet{OpenRoles{.new_role = true}};
        }
        // Reached by the branches that did their work through a port. An action type added to the
        // variant without a branch would also compile and end here, doing nothing.
        return std::nullopt;
      },
      static_cast<const MenuAction::variant&>(action));
}

}  // namespace korvale_desktop::canvas::surface::menu
