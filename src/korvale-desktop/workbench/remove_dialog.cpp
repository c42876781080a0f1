// Filled by the service work: the window's removal dialog. Until it is
// merged, this minimal one asks the pending removal's question over the
// window, Enter confirming and Escape dismissing ("Confirm" key context);
// a blocked question only dismisses.
#include "korvale-desktop/canvas_surface/actions.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::workbench {

gui::Element Workbench::removal_dialog(gui::Cx<Workbench>& cx) {
  // With no removal pending there is nothing to ask, and the dereference below relies on this
  // check.
  if (!sidebar_.removal) return {};
  namespace confirm = canvas_surface::confirm;
  const auto& p = *palette_;
  // A reference into the pending removal, good only while this dialog is being built:
  // resolve_remove resets that removal. The handlers outlive this call, so they copy `blocked`
  // instead of reaching through `asked`.
  const Removal& asked = *sidebar_.removal;
  const bool blocked = asked.blocked;
  // Makes the handler shared by keys and buttons. A blocked question can never confirm:
  // answer(true) with blocked true calls resolve_remove(false), which just closes the dialog.
  // Holding the workbench weakly keeps a leftover handler from prolonging its life.
  auto answer = [weak = self_, blocked](bool yes) {
    return [weak, yes, blocked](gui::Window&, gui::App& app) {
      weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.resolve_remove(yes && !blocked, cx); });
    };
  };
  auto line = [&](std::string text, const ui_kit::TextRole& role, ui_tokens::Color color) {
    gui::Label l = gui::label(std::move(text));
    ui_kit::role_style(l, role);
    l.color(ui_kit::color(color));
    return l;
  };
  gui::Block box = ui_kit::primitives::modal_card(p, 440);
  // The key context, the tracked focus and both actions sit on the same box, so Enter and Escape
  // arrive here while the keyboard is in the dialog.
  box.id("remove-dialog")
      .role(gui::Role::AlertDialog, asked.title)
      .key_context("Confirm")
      .track_focus(sidebar_.removal_focus)
      .on_action<confirm::ConfirmAccept>(
          [yes = answer(true)](const confirm::ConfirmAccept&, gui::Window& w, gui::App& app) { yes(w, app); })
      .on_action<confirm::ConfirmCancel>(
          [no = answer(false)](const confirm::ConfirmCancel&, gui::Window& w, gui::App& app) { no(w, app); });
  box.child(gui::block()
                .id("remove-title")
                .role(gui::Role::Heading, asked.title)
                .child(line(asked.title, ui_kit::TITLE, p.text)));
  box.child(gui::block().id("remove-body").child(line(asked.body, ui_kit::BODY, p.text)));
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  // Drops the click event, which the handlers made by `answer` do not take, so buttons and keys
  // run the same code.
  auto clicked = [](auto run) { return [run](const gui::ClickEvent&, gui::Window& w, gui::App& app) { run(w, app); }; };
  // The single button can promise Enter because ConfirmAccept, too, ends as a no when blocked.
  if (blocked) {
    buttons.child(ui_kit::primitives::button::button("remove-dismiss", "OK (Enter)", p)
                      .variant(ui_tokens::ControlVariant::Primary)
                      .on_click(clicked(answer(false))));
  } else {
    buttons.child(ui_kit::primitives::button::button("remove-cancel", "Cancel (Esc)", p)
                      .variant(ui_tokens::ControlVariant::Secondary)
                      .on_click(clicked(answer(false))));
    buttons.child(ui_kit::primitives::button::button("remove-confirm", "Remove (Enter)", p)
                      .variant(ui_tokens::ControlVariant::Danger)
                      .on_click(clicked(answer(true))));
  }
  box.child(std::move(buttons));
  (void)cx;
  return ui_kit::primitives::modal_scrim(p, std::move(box));  // the "Modal" layer
}

}  // namespace korvale_desktop::workbench
