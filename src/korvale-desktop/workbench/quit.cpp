// Quitting while agents run: they keep running (the terminal service owns
// them and the next start shows them again), which the user is told the
// first time, in the quit dialog; a file in the data folder remembers that
// it was said.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/workbench/dialogs_view.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/sys/atomic_file.h"

namespace korvale_desktop::workbench {

namespace {

// Present once the user confirmed a quit with agents running.
constexpr std::string_view kToldFile = "told-agents-outlive-quit";

}  // namespace

std::size_t Workbench::running_agents() const {
  std::size_t n = 0;
  for (const auto& counted : agents_.entries()) {
    if (!counted.remembered) ++n;
  }
  return n;
}

bool Workbench::hold_quit(std::function<void(gui::App&)> quit, gui::Window& window, gui::Cx<Workbench>& cx) {
  if (dialogs_.quit) return true;  // asked already: the dialog answers
  std::error_code ignored;
  if (std::filesystem::exists(root_.dir / kToldFile, ignored)) return false;
  const std::size_t agents = running_agents();
  if (agents == 0) return false;
  dialogs_.quit = WindowDialogs::QuitPrompt{agents, std::move(quit)};
  window.focus(dialogs_.focus);
  cx.notify();
  return true;
}

void Workbench::resolve_quit(bool confirmed, gui::Cx<Workbench>& cx) {
  auto asked = std::exchange(dialogs_.quit, std::nullopt);
  cx.notify();
  if (!asked) return;
  if (!confirmed) {
    if (view_ && surface_) {
      for (gui::Window* w : cx.app().windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(surface_.read(cx.app()).canvas_focus);
      }
    }
    return;
  }
  if (auto written = sys::write_private(root_.dir / kToldFile, "1\n"); !written) {
    diag::warn("workbench", "the quit notice will be shown again", {{"error", written.error().text()}});
  }
  // The quit saves through this workbench: it runs after this update.
  cx.app().foreground().post([quit = std::move(asked->quit), app = app_] { quit(*app); });
}

std::optional<gui::Element> Workbench::quit_dialog(gui::Cx<Workbench>& cx) {
  if (!dialogs_.quit) return std::nullopt;
  const auto& p = *palette_;
  const std::size_t n = dialogs_.quit->agents;
  auto answer = [&](bool yes) -> DialogAnswer {
    return [weak = cx.weak(), yes](gui::Window&, gui::App& app) {
      weak.update(app, [yes](Workbench& wb, gui::Cx<Workbench>& cx) { wb.resolve_quit(yes, cx); });
    };
  };
  gui::Block box =
      dialog_box(p, "quit-dialog", n == 1 ? "An agent keeps running" : "Agents keep running", 460, dialogs_.focus,
                 answer(true), answer(false));
  const std::string_view them = n == 1 ? "it" : "them";
  std::string words =
      fmt::format("{} running after Korvale quits: the terminal service goes on with {} in the background, and "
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
