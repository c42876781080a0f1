// Restarting this computer's terminal service from the main window: the
// one restart question the restart dialog shows, its answer handed to the
// local hub's worker, and the probe that finds the service's process off
// the UI thread first.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/machines/restart_service/probe_answer.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "korvale-desktop/workbench/window_dialogs/window_dialogs.h"

namespace korvale_desktop::workbench {

namespace answer = machines::restart_service::probe_answer;

WindowDialogs::WindowDialogs(gui::App& app, WindowDialogsDeps deps)
    : deps_(std::move(deps)), back_(deps_.while_open, *this), focus_(app.focus_handle()) {}

gui::Window* WindowDialogs::window_of(gui::App& app) const {
  for (gui::Window* w : app.windows()) {
    if (w->root().id() == deps_.window) return w;
  }
  return nullptr;
}

bool WindowDialogs::set_restart_offer(std::optional<std::uint32_t> offer) {
  if (offer == restart_offer_) return false;
  restart_offer_ = offer;
  return true;
}

void WindowDialogs::ask_restart(RestartPrompt prompt, gui::Window& window, gui::App& app, bool from_sheet) {
  // A new question replaces one not answered yet. Asked from the settings
  // sheet, it keeps where the keys were there.
  if (!restart_) {
    const auto focused = window.focused();
    restart_focus_before_ = from_sheet && focused ? std::optional(gui::FocusHandle(*focused)) : std::nullopt;
  }
  restart_ = prompt;
  window.focus(focus_);
  app.notify(deps_.window);
}

void WindowDialogs::resolve_restart(bool confirmed, gui::App& app) {
  auto& hub = deps_.hub;
  const auto asked = std::exchange(restart_, std::nullopt);
  if (confirmed && asked) {
    switch (asked->kind) {
      case RestartPrompt::Kind::Restart:
        // A service that answers again since the probe is no longer ended
        // from outside (the hub drops that): it is restarted through its
        // connection.
        if (asked->probed && hub.service_pid() != asked->pid) {
          diag::info("workbench", "ending the terminal service", {{"pid", asked->pid}});
          // Marks the hub restarting and wakes the window before the job goes.
          hub.end_service(asked->pid);
        } else {
          hub.restart_service(true);
        }
        break;
      case RestartPrompt::Kind::Update:
        hub.restart_service(true);
        restart_offer_.reset();
        break;
    }
  }
  // The keys go back into the settings sheet the question came from (whose
  // Escape then closes it; gone meanwhile, the window finds the place
  // before it), else to the open canvas.
  const auto before = std::exchange(restart_focus_before_, std::nullopt);
  if (gui::Window* w = window_of(app)) {
    if (before && before->id() != focus_.id()) {
      w->focus(*before);
    } else if (auto canvas = deps_.shown.focus(app)) {
      w->focus(*canvas);
    }
  }
  app.notify(deps_.window);
}

void WindowDialogs::restart_service_from_settings(gui::Window& window, gui::App& app) {
  auto& hub = deps_.hub;
  if (auto pid = hub.service_pid()) {
    ask_restart({.kind = RestartPrompt::Kind::Restart, .probed = false, .pid = *pid}, window, app, true);
    return;
  }
  // The hub had a connection and waits to make the next one: it makes it now.
  if (std::holds_alternative<machines::terminal_hub::service_probe::NotRunning>(hub.local_service())) {
    hub.retry_now();
    return;
  }
  if (restart_probing_) return;
  if (auto kept = hub.take_kept_probe()) {
    ask_restart({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = *kept}, window, app, true);
    return;
  }
  probe_restart(window, app);
}

void WindowDialogs::probe_restart(gui::Window& window, gui::App& app) {
  restart_probing_ = true;
  const std::optional<gui::FocusId> asked_focus = window.focused();
  gui::Window* asked_in = &window;
  restart_probe_ =
      app.spawn_background([hub = deps_.hub] { return machines::restart_service::answer_of(hub.probe_service()); })
          .then(back_, [asked_in, asked_focus](WindowDialogs& d, machines::restart_service::ProbeAnswer probed,
                                               gui::App& app) {
            // Answered only inside the window it was asked from.
            gui::Window* w = nullptr;
            for (gui::Window* open : app.windows()) {
              if (open == asked_in) w = open;
            }
            if (!w) return;
            d.restart_probing_ = false;
            std::visit(
                [&](const auto& a) {
                  using A = std::decay_t<decltype(a)>;
                  if constexpr (std::is_same_v<A, answer::Running>) {
                    if (w->focused() == asked_focus) {
                      d.ask_restart({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = a.pid}, *w, app,
                                    true);
                      return;
                    }
                    d.deps_.hub.keep_probe(a.pid);
                    d.deps_.notice(fmt::format(
                        "Korvale's terminal service is process {}. Choose Restart the terminal service… again to "
                        "restart it.",
                        a.pid));
                  } else if constexpr (std::is_same_v<A, answer::NotRunning>) {
                    d.deps_.notice("The terminal service had already stopped; starting a new one");
                    d.deps_.hub.retry_now();
                  } else {
                    d.deps_.notice(a.text);
                  }
                },
                static_cast<const machines::restart_service::ProbeAnswer::variant&>(probed));
            app.notify(d.deps_.window);
          });
}

std::optional<gui::Element> WindowDialogs::restart_dialog() {
  if (!restart_) return std::nullopt;
  const auto& p = deps_.palette();
  const RestartWords words = restart_words(*restart_, restart_offer_);
  auto answer = [&](bool yes) -> DialogAnswer {
    return [back = back_, yes](gui::Window&, gui::App& app) {
      back(app, [yes](WindowDialogs& d, gui::App& in) { d.resolve_restart(yes, in); });
    };
  };
  gui::Block box = dialog_box(p, "restart-dialog", words.title, 440, focus_, answer(true), answer(false));
  box.child(dialog_text(words.message, p.text));
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  buttons.child(dialog_button("restart-later", words.later, p, std::nullopt, answer(false)));
  buttons.child(dialog_button("restart-now", words.now, p, std::pair{p.warning_fill, p.warning_on}, answer(true)));
  box.child(std::move(buttons));
  return dialog_layer(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
