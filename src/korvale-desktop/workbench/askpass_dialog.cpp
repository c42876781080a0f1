// The main window's prompt dialog: the machine, ssh's question and why it
// is asked, the password field when there is one, and the two answers.
// Enter accepts and Escape cancels ("Confirm" key context); the password
// field answers its own Enter and Escape.
#include <fmt/format.h>

#include "korvale-desktop/canvas_surface/actions.h"
#include "korvale-desktop/workbench/askpass_prompts.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::workbench {

namespace {

namespace confirm = canvas_surface::confirm;

struct Labels {
  std::string title;
  std::string accept;
  std::string cancel;
};

Labels labels_of(const askpass::Prompt& prompt) {
  const std::string& host = prompt.caller;
  if (prompt.kind == askpass::AskKind::Notice) return {fmt::format("Message from {}", host), "OK", "Close"};
  if (prompt.kind == askpass::AskKind::Confirm) return {fmt::format("Question from {}", host), "Yes", "No"};
  if (prompt.host_key_question()) return {fmt::format("Unknown host key of {}", host), "Yes", "No"};
  return {fmt::format("Password for {}", host), "OK", "Cancel"};
}

gui::Label line(std::string text, const ui_kit::TextRole& role, ui_tokens::Color color) {
  gui::Label l = gui::label(std::move(text));
  ui_kit::role_style(l, role);
  l.color(ui_kit::color(color));
  return l;
}

}  // namespace

gui::Element Workbench::prompt_dialog(gui::Window& window, gui::Cx<Workbench>& cx) {
  const auto& p = *palette_;
  const OpenPrompt& open = *prompt_;
  const Labels labels = labels_of(open.prompt);
  auto choose = [weak = self_](bool yes) {
    return [weak, yes](gui::Window&, gui::App& app) {
      weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.answer_choice(yes, cx); });
    };
  };
  auto clicked = [](auto answer) {
    return [answer](const gui::ClickEvent&, gui::Window& w, gui::App& app) { answer(w, app); };
  };

  gui::Block box = ui_kit::primitives::modal_card(p, 440);
  box.id("askpass-dialog")
      .role(gui::Role::AlertDialog, labels.title)
      .key_context("Confirm")
      .track_focus(open.focus)
      .on_action<confirm::ConfirmAccept>(
          [answer = choose(true)](const confirm::ConfirmAccept&, gui::Window& w, gui::App& app) { answer(w, app); })
      .on_action<confirm::ConfirmCancel>(
          [answer = choose(false)](const confirm::ConfirmCancel&, gui::Window& w, gui::App& app) { answer(w, app); });
  box.child(gui::block()
                .id("askpass-title")
                .role(gui::Role::Heading, labels.title)
                .child(line(labels.title, ui_kit::TITLE, p.text)));
  box.child(gui::block().id("askpass-question").child(line(open.prompt.prompt, ui_kit::BODY, p.text)));
  if (!open.prompt.reason.empty()) {
    box.child(gui::block().id("askpass-reason").child(line(open.prompt.reason, ui_kit::BODY, p.text_secondary)));
  }
  if (open.field) box.child(ui_kit::primitives::text_field_frame(p, p.border, gui::view(*open.field)));
  if (prompt_input_warning_) {
    box.child(
        gui::block().id("askpass-hint").child(line(std::string(kInputMethodHint), ui_kit::BODY, p.text_secondary)));
  }
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  buttons.child(ui_kit::primitives::button::button("askpass-cancel", labels.cancel, p)
                    .variant(ui_tokens::ControlVariant::Secondary)
                    .on_click(clicked(choose(false))));
  buttons.child(ui_kit::primitives::button::button("askpass-accept", labels.accept, p)
                    .variant(ui_tokens::ControlVariant::Primary)
                    .on_click(clicked(choose(true))));
  box.child(std::move(buttons));

  // The keyboard goes to the prompt once, when it opens.
  if (std::exchange(focus_prompt_, false)) {
    if (open.field) {
      window.focus(open.field->read(cx.app()).focus_handle);
    } else {
      window.focus(open.focus);
    }
  }

  return ui_kit::primitives::modal_scrim(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
