// What a clicked context-menu entry, segmented item or swatch does. Every
// action but opening the agents list closes the menu before it runs.
#include "app_core/canvas/grid.h"
#include "app_core/canvas/intents.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface::menu {

namespace ctl = app_core::canvas::controller;
using model::NodeId;

void MenuOverlay::run(CanvasSurface& s, const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // The one entry that keeps the menu: it opens the agents beside it.
  if (std::holds_alternative<menu_action::OpenAgents>(action)) {
    if (context_menu) context_menu->agents_open = true;
    cx.notify();
    return;
  }
  context_menu.reset();
  submenu_close = {};
  const auto& doc = s.document()->session().core.document();
  auto& c = s.document()->controller();
  using bridge_wire::portal::PortalOp;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, menu_action::SetLocked>) {
          s.apply({app_core::command::LockNodes{a.ids, a.locked}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::SetColor>) {
          s.apply({app_core::command::SetColor{a.ids, a.color}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::BringToFront>) {
          s.apply({app_core::command::BringToFront{a.ids}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Delete>) {
          s.document()->request_delete();
          s.apply({}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Disconnect>) {
          s.apply({app_core::command::Disconnect{a.connection}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Copy>) {
          if (auto text = s.terminals()->selection_text(a.node)) {
            window.app().write_clipboard(gui::ClipboardItem{*text, {}, {}});
          }
        } else if constexpr (std::is_same_v<A, menu_action::Paste>) {
          s.paste_into(a.node, window);
          s.focus_terminal(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::AddNode>) {
          // At the pressed point, or beside the nodes that are already there.
          const app_core::Size size = c.new_node_size(a.kind);
          const app_core::Rect frame =
              app_core::intents::place_at(doc, app_core::snapped(a.kind, {a.at.x, a.at.y, size.width, size.height}));
          s.apply({app_core::command::AddNode{ctl::unique_title(doc, a.kind), frame, a.kind}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::CanvasCommand>) {
          s.controller_action(a.action, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Tidy>) {
          std::vector<NodeId> ids;
          if (c.selection.size() >= 2) ids.assign(c.selection.begin(), c.selection.end());
          s.apply({app_core::command::Tidy{ids}}, cx);
          // The nodes just laid out stay in sight.
          if (c.keep_in_view(s.document()->session().core.document(), ids)) cx.notify();
        } else if constexpr (std::is_same_v<A, menu_action::StartDraft>) {
          s.apply({app_core::command::SetDraft{a.node, false}}, cx);
          // The terminal the user just started takes the keys: what is
          // typed next is its program's, never a canvas tool's letter.
          if (doc.find_node(a.node) != nullptr) s.focus_terminal(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::RestartTerminal>) {
          // Asks first while a program runs in it.
          if (s.ports().agents) {
            s.agent(agent_action::Restart{a.node}, cx);
          } else {
            s.terminals()->restart(a.node);
            s.apply({}, cx);
          }
        } else if constexpr (std::is_same_v<A, menu_action::SetPreset>) {
          s.agent(agent_action::Switch{a.node, a.preset}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Agent>) {
          s.agent(a.action, cx);
        } else if constexpr (std::is_same_v<A, menu_action::Rename>) {
          s.rename().start(s, a.node, cx);
        } else if constexpr (std::is_same_v<A, menu_action::EditAddress>) {
          s.rename().start_address(s, a.node, window, cx);
        } else if constexpr (std::is_same_v<A, menu_action::SetPortalProfile>) {
          s.apply({app_core::command::SetPortalProfile{a.node, a.profile.value_or(model::node::PortalProfile::Portal)}},
                  cx);
        } else if constexpr (std::is_same_v<A, menu_action::NewTab>) {
          s.portal_op(a.node, PortalOp{PortalOp::TabNew{}});
        } else if constexpr (std::is_same_v<A, menu_action::CloseTab>) {
          s.portal_op(a.node, PortalOp{PortalOp::TabClose{a.tab}});
        } else if constexpr (std::is_same_v<A, menu_action::SaveNoteAs>) {
          if (s.ports().edit) s.ports().edit->save_note_as(a.node, cx.app().platform());
        } else if constexpr (std::is_same_v<A, menu_action::DiscardNoteEdits>) {
          if (s.ports().file_menu) s.ports().file_menu->discard_note_edits(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::OpenInApp>) {
          if (s.ports().file_menu) s.ports().file_menu->open_in_app(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::DeleteSharedFile>) {
          if (s.ports().file_menu) s.ports().file_menu->delete_shared_file(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::Compose>) {
          c.selection = {a.ids.begin(), a.ids.end()};
          if (auto refused = s.composer().open(window, cx.app())) s.notice = std::move(*refused);
          cx.notify();
        } else if constexpr (std::is_same_v<A, menu_action::SetNoteStyle>) {
          s.apply({app_core::command::StyleNotes{a.ids, a.edit}}, cx);
        } else if constexpr (std::is_same_v<A, menu_action::OpenAgents>) {
        } else if constexpr (std::is_same_v<A, menu_action::ConfigureAgent>) {
          if (s.ports().agent_sheet) s.ports().agent_sheet->open_agent_sheet(a.node);
        } else if constexpr (std::is_same_v<A, menu_action::ManageAccounts>) {
          cx.emit(OpenAgentAccounts{});
        } else if constexpr (std::is_same_v<A, menu_action::EditRoles>) {
          cx.emit(OpenRoles{.new_role = false});
        } else if constexpr (std::is_same_v<A, menu_action::NewRole>) {
          cx.emit(OpenRoles{.new_role = true});
        }
      },
      static_cast<const MenuAction::variant&>(action));
  cx.notify();
}

}  // namespace korvale_desktop::canvas::surface::menu
