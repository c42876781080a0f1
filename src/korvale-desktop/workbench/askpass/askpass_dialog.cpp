// The main window's prompt dialog: a question ssh or git asked through the
// askpass broker, why it is asked, the password field when there is one,
// and the answers. Enter accepts and Escape cancels ("Confirm" key
// context); the password field answers its own Enter and Escape. The
// answer itself is never logged.
#include "korvale-desktop/workbench/askpass/askpass_choices.h"
#include "korvale-desktop/workbench/askpass/askpass_prompts.h"
#include "korvale-desktop/workbench/modal/dialogs.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "ui_kit/color.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::workbench {

gui::Element AskpassPrompts::dialog(gui::Window& window, gui::App& app) {
  const auto& p = deps_.palette();
  const OpenPrompt& open = *prompt_;
  const PromptWords words = prompt_words(open.prompt);
  auto choose = [back = back_](bool yes) -> DialogAnswer {
    return [back, yes](gui::Window&, gui::App& app) {
      back(app, [yes](AskpassPrompts& prompts, gui::App& in) { prompts.answer_choice(yes, in); });
    };
  };

  gui::Block box = dialog_box(p, "ssh-prompt", words.title, 480, open.focus, choose(true), choose(false));
  if (!open.prompt.reason.empty()) {
    gui::Label reason = gui::label(open.prompt.reason);
    reason.size(13).weight(500).color(ui_kit::color(p.text));
    box.child(gui::block()
                  .id("ssh-prompt-reason")
                  .role(gui::Role::Label, open.prompt.reason)
                  .line_height(1.5f)
                  .child(std::move(reason)));
  }
  for (std::string& line : prompt_lines(open.prompt)) box.child(dialog_text(std::move(line), p.text_secondary));
  if (open.field) box.child(ui_kit::primitives::text_field_frame(p, p.border, gui::view(*open.field)));
  if (input_warning_) {
    gui::Label hint = gui::label(std::string(kInputMethodHint));
    hint.size(12).color(ui_kit::color(p.warning_subtle_on));
    box.child(gui::block()
                  .id("prompt-input-method")
                  .role(gui::Role::Label, std::string(kInputMethodHint))
                  .child(std::move(hint)));
  }
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  if (words.no) buttons.child(dialog_button("prompt-no", *words.no, p, std::nullopt, choose(false)));
  buttons.child(dialog_button("prompt-yes", words.yes, p, std::pair{p.primary_fill, p.primary_on}, choose(true)));
  box.child(std::move(buttons));

  // The keyboard goes to the prompt once, when it opens.
  if (std::exchange(focus_prompt_, false)) {
    if (open.field) {
      window.focus(open.field->read(app).focus_handle);
    } else {
      window.focus(open.focus);
    }
  }

  return dialog_layer(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
