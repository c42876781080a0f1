// The canvas's side of restarting a terminal service: the banner its hub's
// state calls for, the question whether to restart the service (after a
// probe the window runs off the UI thread, unless the hub kept a fresh
// one), and the question before restarting one agent terminal. All of it
// reports through the canvas notice.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {
namespace {

namespace cs = canvas_surface;
namespace answer = restart_service::probe_answer;

// " on {machine}" for another machine's hub; nothing for this computer's.
std::string on_host(const terminal_hub::TerminalHub& hub) {
  // The leading space belongs to the host part, so a sentence such as "The terminal service{} had
  // already stopped" reads correctly with a host and without one.
  const auto host = hub.service_host();
  return host ? fmt::format(" on {}", *host) : std::string();
}

}  // namespace

// Gathers what the banner choice depends on, straight from the hub on each call; nothing is
// cached, so the banner follows the hub's state at the next render. Facts that do not apply keep
// their defaults.
cs::ConnectionFacts CanvasView::connection_facts() const {
  const terminal_hub::TerminalHub& hub = deps_.hub;
  const terminal_hub::Inner& inner = hub.shared();
  cs::ConnectionFacts facts;
  if (const auto& binding = document().remote_binding) facts.binding_host = binding->ssh.host_alias;
  facts.read_only = inner.read_only.load();
  facts.is_remote = inner.remote_hub.load();
  facts.restarting = hub.restarting();
  const terminal_hub::ServiceProbe service = hub.local_service();
  // A silent service with a known process id gets a different state from one without, so the two
  // cases can lead to different banners.
  if (const auto* silent = std::get_if<terminal_hub::service_probe::NotAnswering>(&service)) {
    facts.service_state = silent->pid ? cs::kServiceSilentPid : cs::kServiceSilent;
  }
  if (const auto retry = hub.retry()) {
    facts.retry_reason = retry->text;
    facts.retry_next_s = retry->seconds;
  }
  // An offer carries the running count, so `outdated` and `running` are set together or not at
  // all.
  if (const auto offer = hub.restart_offer()) {
    facts.outdated = 1;
    facts.running = *offer;
  }
  facts.service_build = hub.service_build();
  return facts;
}

std::optional<cs::Banner> CanvasView::reconnect_view() const { return cs::choose_banner(connection_facts()); }

void CanvasView::banner_pressed(cs::BannerAction action) {
  const terminal_hub::TerminalHub& hub = deps_.hub;
  switch (action) {
    case cs::BannerAction::TakeOver:
      // The flag is stored before the job is handed over, so whoever runs the job already finds it
      // set.
      hub.shared().take_over.store(true);
      hub.job(terminal_hub::job::TakeOver{});
      break;
    case cs::BannerAction::ReconnectNow:
      hub.job(terminal_hub::job::Retry{});
      break;
    case cs::BannerAction::ServiceUpdate: {
      // The service may have been updated between the render and the press.
      const auto offer = hub.restart_offer();
      const auto& binding = document().remote_binding;
      // The offer may be gone, or the canvas may have no remote binding; then no question opens,
      // but the redraw below still runs and the banner can catch up.
      if (!offer || !binding) break;
      const auto asked = cs::update_question(binding->ssh.host_alias, *offer);
      // No pid goes into the action: accepting asks the service to restart itself, unlike the
      // question after a probe, which names the process to end.
      pending_ = Pending{.title = asked.title,
                         .detail = asked.detail,
                         .accept_label = "Restart now (Enter)",
                         .action = pending_action::EndService{binding->ssh.host_alias, std::nullopt},
                         .kind = cs::ConfirmKind::UpdateRestart};
      break;
    }
    case cs::BannerAction::ServiceRestart:
      break;  // asked through ask_service_restart, which needs the window
  }
  if (deps_.redraw) deps_.redraw();
}

std::optional<terminal_hub::TerminalHub> CanvasView::service_hub(const std::optional<std::string>& machine) const {
  // Another machine's hub is the one its slot holds (none yet for most).
  if (machine) return machine_hub(*machine);
  return deps_.hub;
}

// Returns work only when a probe must be run. An empty result means there is no hub, a probe is
// already out, or a kept pid opened the question directly.
std::optional<cs::ServiceProbeRun> CanvasView::ask_service_restart(const std::optional<std::string>& machine) {
  auto hub = service_hub(machine);
  if (!hub || probe_in_flight_) return std::nullopt;
  if (const auto kept = hub->take_kept_probe()) {
    open_end_confirm(*hub, machine, *kept);
    return std::nullopt;
  }
  // Stays set until service_probed is called, so the caller must report an answer for each run it
  // receives; otherwise later requests are ignored.
  probe_in_flight_ = true;
  // The lambda owns a copy of the hub, because it runs after this function's local is gone.
  return cs::ServiceProbeRun{[hub = *hub] { return restart_service::answer_of(hub.probe_service()); }};
}

void CanvasView::service_probed(const std::optional<std::string>& machine, const restart_service::ProbeAnswer& probed,
                                bool focus_stayed) {
  // Cleared before the hub lookup, so a machine whose hub has vanished meanwhile does not block
  // the next request.
  probe_in_flight_ = false;
  auto hub = service_hub(machine);
  if (!hub) return;
  const std::string on = on_host(*hub);
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, answer::Running>) {
          if (focus_stayed) {
            // Leaves only the visitor; the redraw at the end of service_probed still follows.
            open_end_confirm(*hub, machine, a.pid);
            return;
          }
          // The user moved on: the next choice within a minute asks at once.
          hub->keep_probe(a.pid);
          show_notice(fmt::format("Korvale's terminal service{} is process {}. Choose {} again to restart it.", on, a.pid,
                                  cs::restart_button_label(hub->service_host())));
        } else if constexpr (std::is_same_v<A, answer::NotRunning>) {
          show_notice(fmt::format("The terminal service{} had already stopped; starting a new one", on));
          hub->job(terminal_hub::job::Retry{});
        } else {
          // Any remaining alternative must have a `text` member, which is shown as it is.
          show_notice(a.text);
        }
      },
      static_cast<const restart_service::ProbeAnswer::variant&>(probed));
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::open_end_confirm(const terminal_hub::TerminalHub& hub, const std::optional<std::string>& machine,
                                  std::uint32_t pid) {
  const std::string on = on_host(hub);
  // Replaces any question still open. The pid shown is the one acted on: for pid 4120 the text
  // says "process 4120" and the action holds 4120.
  pending_ = Pending{
      .title = fmt::format("Restart the terminal service{}?", on),
      .detail = fmt::format("This ends Korvale's terminal service (process {}) and starts a new one. Every agent and "
                            "terminal running in it stops, and anything not saved in them is lost. Canvases start "
                            "their terminals again afterwards.",
                            pid),
      .accept_label = "End and restart (Enter)",
      .action = pending_action::EndService{machine, pid},
      .kind = cs::ConfirmKind::EndService};
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::request_restart(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || node->kind != model::NodeKind::Terminal) return;
  // With nothing running there is no work to lose, so the restart happens without a question.
  if (!running(id)) {
    restart_as(id, Restart::plain());
    return;
  }
  // The action keeps the node's id, not the pointer, since the document can change while the
  // question is open.
  pending_ = Pending{.title = fmt::format("Restart {}?", node->title),
                     .detail = "The program running in it will be stopped and started again with its current settings.",
                     .accept_label = "Restart (Enter)",
                     .action = pending_action::RestartAgent{id}};
  if (deps_.redraw) deps_.redraw();
}

// Three outcomes: no value when the service is not known to be silent, an empty string for this
// computer's service, and the host's name for another machine's. Test for a value, not for an
// empty string.
std::optional<std::string> CanvasView::service_down() const {
  const terminal_hub::TerminalHub& hub = deps_.hub;
  // Silence is expected during a restart, so it is not reported as down.
  if (hub.restarting()) return std::nullopt;
  const terminal_hub::ServiceProbe service = hub.local_service();
  if (!std::holds_alternative<terminal_hub::service_probe::NotAnswering>(service)) return std::nullopt;
  return hub.service_host().value_or(std::string());
}

}  // namespace korvale_desktop::canvas
