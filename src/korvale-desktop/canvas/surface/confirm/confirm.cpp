/*
 * Builds one question as a modal card on a scrim, from the question's texts and flags and the
 * callbacks for its answers. The keep and accept callbacks are each bound twice, to a button's
 * click and to the ConfirmCancel or ConfirmAccept action, so a key and its button give the same
 * answer. The third answer has a click only. No state is kept here and nothing here takes the
 * dialog down; what follows an answer is up to the callbacks.
 */
#include "korvale-desktop/canvas/surface/confirm/confirm.h"

#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::canvas::surface {

std::string keep_label(const Confirmation& asked) {
  // Tested before the kind, so a third answer wins: an EndService question with other_label set
  // reads "Later (Esc)", not "Cancel (Esc)".
  if (asked.other_label) return "Later (Esc)";
  switch (asked.kind) {
    case ConfirmKind::UpdateRestart:
      return "Later (Esc)";
    case ConfirmKind::EndService:
      return "Cancel (Esc)";
    // Leaves the switch for the shared return below, which also gives a label to a value outside
    // the three cases.
    case ConfirmKind::Loses:
      break;
  }
  return "Keep (Esc)";
}

std::string accept_text(const Confirmation& asked) { return asked.accept_label + " (Enter)"; }

gui::Element confirm_dialog(const Confirmation& asked, const ui_tokens::Palette& palette, const gui::FocusHandle& focus,
                            Answer keep, Answer accept, Answer other) {
  gui::Label title = gui::label(asked.title);
  ui_kit::role_style(title, ui_kit::TITLE);
  title.color(ui_kit::color(palette.text));
  gui::Label detail = gui::label(asked.detail);
  ui_kit::role_style(detail, ui_kit::BODY);
  detail.color(ui_kit::color(palette.text_secondary));

  // Each click handler owns its copy of the answer, because clicks come after this function has
  // returned and its parameters are gone.
  auto clicked = [](Answer answer) {
    return [answer = std::move(answer)](const gui::ClickEvent&, gui::Window& w, gui::App& app) { answer(w, app); };
  };
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  buttons.child(ui_kit::primitives::button::button("confirm-keep", keep_label(asked), palette)
                    .variant(ui_tokens::ControlVariant::Secondary)
                    .on_click(clicked(keep)));
  if (asked.other_label) {
    // Calling an empty std::function throws, so a question with a third label but no third
    // callback falls back to keep.
    buttons.child(ui_kit::primitives::button::button("confirm-other", *asked.other_label, palette)
                      .variant(ui_tokens::ControlVariant::Secondary)
                      .on_click(clicked(other ? other : keep)));
  }
  buttons.child(ui_kit::primitives::button::button("confirm-accept", accept_text(asked), palette)
                    .variant(asked.danger ? ui_tokens::ControlVariant::Danger : ui_tokens::ControlVariant::Primary)
                    .on_click(clicked(accept)));

  gui::Block box = ui_kit::primitives::modal_card(palette, 420);
  box.id("confirm-dialog")
      .role(gui::Role::AlertDialog, asked.title)
      .key_context("Confirm")
      .track_focus(focus)
      .on_action<confirm::ConfirmAccept>(
          [accept](const confirm::ConfirmAccept&, gui::Window& w, gui::App& app) { accept(w, app); })
      .on_action<confirm::ConfirmCancel>(
          [keep](const confirm::ConfirmCancel&, gui::Window& w, gui::App& app) { keep(w, app); })
      .child(gui::block().id("confirm-title").role(gui::Role::Heading, asked.title).child(std::move(title)))
      .child(std::move(detail))
      .child(std::move(buttons));

  return ui_kit::primitives::modal_scrim(palette, std::move(box));
}

}  // namespace korvale_desktop::canvas::surface
