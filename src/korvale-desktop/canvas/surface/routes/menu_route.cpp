#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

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
    if (auto refused = s.composer().open(w, cx.app())) s.set_notice(std::move(*refused));
  } else if (const auto* sheet = std::get_if<menu::OpenSheet>(&event)) {
    std::visit([&](const auto& open) { cx.emit(open); }, sheet->sheet);
  }
}

}  // namespace

void CanvasSurface::run_menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto event = menu().run(action, window, cx.app())) menu_asked(*this, *event, window, cx);
  cx.notify();
}

void connect_menu(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.menu().reach = reach_into<menu::MenuOverlay, menu::MenuEvent>(cx, &CanvasSurface::menu, menu_asked);
}

}  // namespace korvale_desktop::canvas::surface
