// Restarting this computer's terminal service from the main window: the
// one restart question the restart dialog shows, its answer handed to the
// local hub's worker, and the probe that finds the service's process off
// the UI thread first.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/machines/restart_service/probe_then.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace answer = machines::restart_service::probe_answer;

void Workbench::ask_restart(RestartPrompt prompt, gui::Window& window, gui::Cx<Workbench>& cx, bool from_sheet) {
  // A new question replaces one not answered yet. Asked from the settings
  // sheet, it keeps where the keys were there.
  if (!dialogs_.restart) {
    const auto focused = window.focused();
    dialogs_.restart_focus_before = from_sheet && focused ? std::optional(gui::FocusHandle(*focused)) : std::nullopt;
  }
  dialogs_.restart = prompt;
  window.focus(dialogs_.focus);
  cx.notify();
}

void Workbench::resolve_restart(bool confirmed, gui::Cx<Workbench>& cx) {
  const auto asked = std::exchange(dialogs_.restart, std::nullopt);
  if (confirmed && asked) {
    switch (asked->kind) {
      case RestartPrompt::Kind::Restart:
        // A service that answers again since the probe is no longer ended
        // from outside (the hub drops that): it is restarted through its
        // connection.
        if (asked->probed && hub_.service_pid() != asked->pid) {
          diag::info("workbench", "ending the terminal service", {{"pid", asked->pid}});
          // Marks the hub restarting and wakes the window before the job goes.
          hub_.end_service(asked->pid);
        } else {
          hub_.restart_service(true);
        }
        break;
      case RestartPrompt::Kind::Update:
        hub_.restart_service(true);
        restart_state_.reset();
        break;
    }
  }
  // The keys go back into the settings sheet the question came from (whose
  // Escape then closes it; gone meanwhile, the window finds the place
  // before it), else to the open canvas.
  const auto before = std::exchange(dialogs_.restart_focus_before, std::nullopt);
  for (gui::Window* w : cx.app().windows()) {
    if (w->root().id() != cx.entity_id()) continue;
    if (before && before->id() != dialogs_.focus.id()) {
      w->focus(*before);
    } else if (view_ && surface_) {
      w->focus(surface_.read(cx.app()).canvas_focus);
    }
  }
  cx.notify();
}

void Workbench::restart_service_from_settings(gui::Window& window, gui::Cx<Workbench>& cx) {
  if (auto pid = hub_.service_pid()) {
    ask_restart({.kind = RestartPrompt::Kind::Restart, .probed = false, .pid = *pid}, window, cx, true);
    return;
  }
  // The hub had a connection and waits to make the next one: it makes it now.
  if (std::holds_alternative<machines::terminal_hub::service_probe::NotRunning>(hub_.local_service())) {
    hub_.job(machines::terminal_hub::job::Retry{});
    return;
  }
  if (dialogs_.restart_probing) return;
  if (auto kept = hub_.take_kept_probe()) {
    ask_restart({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = *kept}, window, cx, true);
    return;
  }
  probe_restart(window, cx);
}

void Workbench::probe_restart(gui::Window& window, gui::Cx<Workbench>& cx) {
  dialogs_.restart_probing = true;
  dialogs_.restart_probe = machines::restart_service::probe_then(
      cx, window, [hub = hub_] { return machines::restart_service::answer_of(hub.probe_service()); },
      [](Workbench& wb, const machines::restart_service::ProbeAnswer& probed, gui::Window& w,
         std::optional<gui::FocusId> asked_focus, gui::Cx<Workbench>& cx) {
        wb.dialogs_.restart_probing = false;
        std::visit(
            [&](const auto& a) {
              using A = std::decay_t<decltype(a)>;
              if constexpr (std::is_same_v<A, answer::Running>) {
                if (w.focused() == asked_focus) {
                  wb.ask_restart({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = a.pid}, w, cx, true);
                  return;
                }
                wb.hub_.keep_probe(a.pid);
                wb.show_notice(fmt::format(
                    "Korvale's terminal service is process {}. Choose Restart the terminal service… again to restart "
                    "it.",
                    a.pid));
              } else if constexpr (std::is_same_v<A, answer::NotRunning>) {
                wb.show_notice("The terminal service had already stopped; starting a new one");
                wb.hub_.job(machines::terminal_hub::job::Retry{});
              } else {
                wb.show_notice(a.text);
              }
            },
            static_cast<const machines::restart_service::ProbeAnswer::variant&>(probed));
        cx.notify();
      });
}

}  // namespace korvale_desktop::workbench
