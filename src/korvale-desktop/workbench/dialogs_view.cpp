// The main window's modal dialogs over the window frame: the restart
// dialog before the local terminal service restarts and the removal dialog
// before a canvas or project goes; the prompt dialog is askpass_dialog.cpp.
// Each is built while its state is set and answers with Enter and Escape
// ("Confirm" inside "Modal") or its buttons.
#include "korvale-desktop/workbench/dialogs_view.h"

#include "korvale-desktop/canvas/surface/actions.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench {

namespace confirm = canvas::surface::confirm;

// Stretches over its whole parent and centres the box on the scrim. It has no click handler of its
// own, so a click beside the box is not taken as an answer.
gui::Block dialog_layer(const ui_tokens::Palette& p, gui::Element box) {
  gui::Block layer;
  layer.key_context("Modal")
      .occlude()
      .absolute()
      .inset(0)
      .size_full()
      .background(ui_kit::color(p.scrim))
      .row()
      .items_center()
      .justify_center()
      .child(std::move(box));
  return layer;
}

// Returns the box with only its heading in place; callers append the text and then the buttons,
// and the column shows them in that order. The two answers given here serve the keyboard actions,
// so the buttons must be given matching ones for both ways to agree.
gui::Block dialog_box(const ui_tokens::Palette& p, std::string id, const std::string& title, float width,
                      const gui::FocusHandle& focus, DialogAnswer accept, DialogAnswer cancel) {
  gui::Block box;
  box.id(std::move(id))
      .role(gui::Role::Dialog, title)
      .key_context("Confirm")
      .track_focus(focus)
      .width(width)
      .padding(16)
      .column()
      .gap(12)
      .radius(14)
      .background(ui_kit::color(p.overlay))
      .border(1, ui_kit::color(p.border))
      .on_action<confirm::ConfirmAccept>(
          [accept](const confirm::ConfirmAccept&, gui::Window& w, gui::App& app) { accept(w, app); })
      .on_action<confirm::ConfirmCancel>(
          [cancel](const confirm::ConfirmCancel&, gui::Window& w, gui::App& app) { cancel(w, app); });
  // The title is used three times: as the dialog's accessible name, as the heading's, and as the
  // visible text.
  gui::Label heading = gui::label(title);
  heading.size(16).weight(600).color(ui_kit::color(p.text));
  box.child(gui::block().role(gui::Role::Heading, title).line_height(1.35f).child(std::move(heading)));
  return box;
}

// The line height is a multiple of the text size: 1.5 at size 13 gives lines of 19.5.
gui::Block dialog_text(std::string words, ui_tokens::Color color) {
  gui::Label l = gui::label(std::move(words));
  l.size(13).color(ui_kit::color(color));
  gui::Block b;
  b.line_height(1.5f).child(std::move(l));
  return b;
}

// `primary` is a pair of fill and text colour, in that order. Without it the button takes the
// palette's neutral colours and a border, which a primary button does not get.
gui::Block dialog_button(std::string id, const std::string& label, const ui_tokens::Palette& p,
                         std::optional<std::pair<ui_tokens::Color, ui_tokens::Color>> primary, DialogAnswer answer) {
  gui::Block b;
  b.id(std::move(id))
      .role(gui::Role::Button, label)
      .height(28)
      .px(12)
      .row()
      .items_center()
      .text_size(12)
      .cursor(gui::CursorStyle::PointingHand)
      .radius(ui_tokens::radii().md)
      .on_click([answer](const gui::ClickEvent&, gui::Window& w, gui::App& app) { answer(w, app); })
      .child(gui::label(label));
  if (primary) {
    b.background(ui_kit::color(primary->first)).text_color(ui_kit::color(primary->second));
  } else {
    b.background(ui_kit::color(p.neutral_fill))
        .text_color(ui_kit::color(p.neutral_on))
        .border(1, ui_kit::color(p.border));
  }
  return b;
}

namespace {

// An answer that reaches the workbench, if it is still there.
DialogAnswer to_workbench(gui::WeakHandle<Workbench> weak, std::function<void(Workbench&, gui::Cx<Workbench>&)> fn) {
  // Holds the workbench weakly because the answer is stored in a button or box and runs later, on
  // a click or key. The window is not needed, as the workbench is reached through the app.
  return [weak, fn = std::move(fn)](gui::Window&, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) { fn(wb, cx); });
  };
}

}  // namespace

std::optional<gui::Element> Workbench::restart_dialog(gui::Cx<Workbench>& cx) {
  // Nothing is built until a restart is asked for, so the state alone decides whether the dialog
  // shows.
  if (!dialogs_.restart) return std::nullopt;
  const auto& p = *palette_;
  // The words are worked out at each build from the request and the current restart state, so they
  // can change while the dialog is open.
  const RestartWords words = restart_words(*dialogs_.restart, restart_state_);
  // This outer lambda may capture by reference since it is called only within this function; what
  // it returns lives on, and so carries its own copy of `yes` and a weak handle.
  auto answer = [&](bool yes) {
    return to_workbench(cx.weak(), [yes](Workbench& wb, gui::Cx<Workbench>& cx) { wb.resolve_restart(yes, cx); });
  };
  gui::Block box = dialog_box(p, "restart-dialog", words.title, 440, dialogs_.focus, answer(true), answer(false));
  box.child(dialog_text(words.message, p.text));
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  buttons.child(dialog_button("restart-later", words.later, p, std::nullopt, answer(false)));
  // The same answer as the box's accept action above, so the button and Enter both reach
  // resolve_restart with true.
  buttons.child(dialog_button("restart-now", words.now, p, std::pair{p.warning_fill, p.warning_on}, answer(true)));
  box.child(std::move(buttons));
  return dialog_layer(p, std::move(box));
}

std::optional<gui::Element> Workbench::remove_dialog(gui::Cx<Workbench>& cx) {
  const auto& removal = pending_remove();
  // resolve_remove clears the pending removal whichever answer it gets, and the next build then
  // ends here, which is how the dialog goes away.
  if (!removal) return std::nullopt;
  const auto& p = *palette_;
  auto answer = [&](bool yes) {
    return to_workbench(cx.weak(), [yes](Workbench& wb, gui::Cx<Workbench>& cx) { wb.resolve_remove(yes, cx); });
  };
  // The keyboard tests find the dialog by this id, as "#remove-dialog", so the two must change
  // together.
  gui::Block box = dialog_box(p, "remove-dialog", removal->title, 460, removal_focus(), answer(true), answer(false));
  box.child(dialog_text(removal->body, p.text));
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  // A blocked removal offers a single neutral button, which answers false just as Cancel does.
  if (removal->blocked) {
    buttons.child(dialog_button("remove-close", "Close (Esc)", p, std::nullopt, answer(false)));
  } else {
    buttons.child(dialog_button("remove-cancel", "Cancel (Esc)", p, std::nullopt, answer(false)));
    // The key names in these labels are fixed text, so a change to the bindings for accept or
    // cancel has to be made here too.
    buttons.child(
        dialog_button("remove-confirm", "Remove (Enter)", p, std::pair{p.danger_fill, p.danger_on}, answer(true)));
  }
  box.child(std::move(buttons));
  return dialog_layer(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
