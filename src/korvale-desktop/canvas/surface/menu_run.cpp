// What a clicked context-menu entry, segmented item or swatch does. Every
// action but opening the agents list closes the menu before it runs.
#include "app_core/canvas/grid.h"
#include "app_core/canvas/intents.h"
#include "korvale-desktop/canvas/surface/sheet_events.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;
using model::NodeId;

// Runs a context-menu choice by matching its variant type to a branch. OpenAgents returns early
// with the menu still up; every other choice first drops the menu and the pending submenu state,
// then dispatches. Document changes go to apply as commands, while terminals, agents, portals and
// the optional ports are called directly, and sheets are requested by emitting events. The
// branches share the controller's selection, which Tidy reads and Compose overwrites. The notify
// at the end covers the branches that call nothing else to ask for a redraw.
void CanvasSurface::menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // The one entry that keeps the menu: it opens the agents beside it.
  if (std::holds_alternative<menu_action::OpenAgents>(action)) {
    // The action can arrive with no menu open; then there is no flag to set and the call just
    // notifies.
    if (context_menu) context_menu->agents_open = true;
    cx.notify();
    return;
  }
  // Menu and submenu state are cleared together, before dispatch, so a branch that opens a
  // composer, a rename or a sheet starts with the menu already gone.
  context_menu.reset();
  submenu_close_ = {};
  const auto& doc = document_->session().core.document();
  auto& c = document_->controller();
  using bridge_wire::portal::PortalOp;
  // MenuAction is cast to its variant base for the visit. The chain has no final else, so a new
  // alternative compiles without a branch here and then closes the menu and does nothing more.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, menu_action::SetLocked>) {
          apply({app_core::command::LockNodes{a.ids, a.locked}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::SetColor>) {
          apply({app_core::command::SetColor{a.ids, a.color}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::BringToFront>) {
          apply({app_core::command::BringToFront{a.ids}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Delete>) {
          // The delete is requested from the document itself, so apply follows with an empty
          // command list.
          document_->request_delete();
          apply({}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Disconnect>) {
          apply({app_core::command::Disconnect{a.connection}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Copy>) {
          // With no selected text in the terminal the clipboard keeps what it had.
          if (auto text = terminals_->selection_text(a.node)) {
            window.app().write_clipboard(gui::ClipboardItem{*text, {}, {}});
          }
        } else if constexpr (std::is_same_v<A, menu_action::Paste>) {
          // The paste comes first, then the terminal takes the keyboard, so typing continues in
          // the node that received the text.
          paste_into(a.node, window);
          focus_terminal(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::AddNode>) {
          // At the pressed point, or beside the nodes that are already there.
          const app_core::Size size = c.new_node_size(a.kind);
          // The kind's default size is laid at the pressed point, snapped for that kind, and the
          // result is then placed against the nodes in the document. The command gets this final
          // frame, not the raw point.
          const app_core::Rect frame =
              app_core::intents::place_at(doc, app_core::snapped(a.kind, {a.at.x, a.at.y, size.width, size.height}));
          apply({app_core::command::AddNode{ctl::unique_title(doc, a.kind), frame, a.kind}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::CanvasCommand>) {
          controller_action(a.action, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Tidy>) {
          // Ids are passed when two or more nodes are selected. With one node selected the list
          // stays empty, exactly as with none.
          std::vector<NodeId> ids;
          if (c.selection.size() >= 2) ids.assign(c.selection.begin(), c.selection.end());
          apply({app_core::command::Tidy{std::move(ids)}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::StartDraft>) {
          apply({app_core::command::SetDraft{a.node, false}}, cx);
          // The terminal the user just started takes the keys: what is
          // typed next is its program's, never a canvas tool's letter.
          if (doc.find_node(a.node) != nullptr) focus_terminal(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::RestartTerminal>) {
          // Asks first while a program runs in it.
          if (ports_.agents) {
            // With an agents port the restart goes through the agent action; without one the
            // terminal is restarted directly, and an empty apply follows.
            agent(agent_action::Restart{a.node}, cx);
          } else {
            terminals_->restart(a.node);
            apply({}, cx);
          }
        } else if constexpr (std::is_same_v<A, menu_action::SetPreset>) {
          agent(agent_action::Switch{a.node, a.preset}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Agent>) {
          agent(a.action, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Rename>) {
          start_rename(a.node, cx);
        } else if constexpr (std::is_same_v<A, menu_action::EditAddress>) {
          start_address(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::SetPortalProfile>) {
          // A choice that carries no profile sets the plain Portal profile.
          apply({app_core::command::SetPortalProfile{a.node, a.profile.value_or(model::node::PortalProfile::Portal)}},
                cx);
        } else if constexpr (std::is_same_v<A, menu_action::NewTab>) {
          portal_op(a.node, PortalOp{PortalOp::TabNew{}});
        } else if constexpr (std::is_same_v<A, menu_action::CloseTab>) {
          portal_op(a.node, PortalOp{PortalOp::TabClose{a.tab}});
        } else if constexpr (std::is_same_v<A, menu_action::SaveNoteAs>) {
          // The ports are optional: where one is null, this entry and the others that use a port
          // directly close the menu and do nothing else.
          if (ports_.edit) ports_.edit->save_note_as(a.node, cx.app().platform());
        } else if constexpr (std::is_same_v<A, menu_action::DiscardNoteEdits>) {
          if (ports_.file_menu) ports_.file_menu->discard_note_edits(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::OpenInApp>) {
          if (ports_.file_menu) ports_.file_menu->open_in_app(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::DeleteSharedFile>) {
          if (ports_.file_menu) ports_.file_menu->delete_shared_file(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::Compose>) {
          // The composer is opened without a node list, so the action's ids replace the selection
          // first. Swapping these two lines would open it on the old selection.
          c.selection = {a.ids.begin(), a.ids.end()};
          open_composer(window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::SetNoteStyle>) {
          apply({app_core::command::StyleNotes{a.ids, a.edit}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::OpenAgents>) {
        } else if constexpr (std::is_same_v<A, menu_action::ConfigureAgent>) {
          if (ports_.agent_sheet) ports_.agent_sheet->open_agent_sheet(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::ManageAccounts>) {
          cx.emit(OpenAgentAccounts{});
        } else if constexpr (std::is_same_v<A, menu_action::EditRoles>) {
          // Editing and creating roles emit the same event; the flag alone tells the listener
          // which was chosen.
          cx.emit(OpenRoles{.new_role = false});
        } else if constexpr (std::is_same_v<A, menu_action::NewRole>) {
          cx.emit(OpenRoles{.new_role = true});
        }
      },
      static_cast<const MenuAction::variant&>(action));
  cx.notify();
}

}  // namespace korvale_desktop::canvas::surface
