// Quitting while agents run: they keep running (the terminal service owns
// them and the next start shows them again), which the user is told the
// first time, in the quit dialog; a file in the data folder remembers that
// it was said.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "korvale-desktop/workbench/window_dialogs/window_dialogs.h"
#include "platform/sys/atomic_file.h"

namespace korvale_desktop::workbench {

namespace {

// Present once the user confirmed a quit with agents running.
constexpr std::string_view kToldFile = "told-agents-outlive-quit";

}  // namespace

bool WindowDialogs::hold_quit(std::function<void(gui::App&)> quit, gui::Window& window, gui::App& app) {
  if (quit_) return true;  // asked already: the dialog answers
  std::error_code ignored;
  if (std::filesystem::exists(deps_.state_dir / kToldFile, ignored)) return false;
  const std::size_t agents = deps_.census.running();
  if (agents == 0) return false;
  quit_ = QuitPrompt{agents, std::move(quit)};
  window.focus(focus_);
  app.notify(deps_.window);
  return true;
}

void WindowDialogs::resolve_quit(bool confirmed, gui::App& app) {
  auto asked = std::exchange(quit_, std::nullopt);
  app.notify(deps_.window);
  if (!asked) return;
  if (!confirmed) {
    if (auto canvas = deps_.shown.focus(app)) {
      if (gui::Window* w = window_of(app)) w->focus(*canvas);
    }
    return;
  }
  if (auto written = sys::write_private(deps_.state_dir / kToldFile, "1\n"); !written) {
    diag::warn("workbench", "the quit notice will be shown again", {{"error", written.error().text()}});
  }
  // The quit saves through the workbench: it runs after this update.
  app.foreground().post([quit = std::move(asked->quit), app = &app] { quit(*app); });
}

std::optional<gui::Element> WindowDialogs::quit_dialog() {
  if (!quit_) return std::nullopt;
  const auto& p = deps_.palette();
  const std::size_t n = quit_->agents;
  auto answer = [&](bool yes) -> DialogAnswer {
    return [back = back_, yes](gui::Window&, gui::App& app) {
      back(app, [yes](WindowDialogs& d, gui::App& in) { d.resolve_quit(yes, in); });
    };
  };
  gui::Block box = dialog_box(p, "quit-dialog", n == 1 ? "An agent keeps running" : "Agents keep running", 460, focus_,
                              answer(true), answer(false));
  const std::string_view them = n == 1 ? "it" : "them";
  std::string words = fmt::format(
      "{} running after Korvale quits: the terminal service goes on with {} in the background, and "
      "Korvale shows {} again when it starts. To end {}, stop {} first among the running agents of the "
      "usage panel. This is said only once.",
      n == 1 ? std::string("One agent keeps") : fmt::format("{} agents keep", n), them, them, them, them);
  // The words are what a screen reader reads of the dialog, too.
  gui::Block text = dialog_text(words, p.text);
  text.id("quit-dialog-text").access([words](gui::AccessInfo& a) {
    a.role = gui::Role::Label;
    a.value = words;
  });
  box.child(std::move(text));
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  buttons.child(dialog_button("quit-cancel", "Cancel (Esc)", p, std::nullopt, answer(false)));
  buttons.child(dialog_button("quit-confirm", "Quit (Enter)", p, std::pair{p.accent, p.accent_on}, answer(true)));
  box.child(std::move(buttons));
  return dialog_layer(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
