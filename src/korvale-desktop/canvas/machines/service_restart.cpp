/*
 * Gathers the state of a canvas's terminal service into facts for one banner, and leads the user
 * from a restart button to a confirmation question. A restart request first passes a chain of
 * refusals; then it either opens the question at once or returns a probe for the caller to run.
 * The probe's answer must come back through service_probed, which clears the in-flight flag and
 * opens the question, shows a notice or reconnects. Nothing here ends a service itself: the
 * question handed to `ask` carries what accepting it should do.
 */
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "diag/logging.h"
#include "host_client/remote.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

#include <fmt/format.h>

namespace korvale_desktop::canvas {
namespace {

namespace cs = surface;
namespace answer = machines::restart_service::probe_answer;

constexpr std::string_view kLog = "canvas";

// " on {machine}" for another machine's hub, by the name the canvas gives
// it when it names one; nothing for this computer's.
std::string on_host(const machines::terminal_hub::HostService& hub,
                    const std::optional<std::string>& machine = std::nullopt) {
  // The canvas's own name for the machine wins over the hub's. With neither, the result is empty,
  // so callers can place it straight after "terminal service" without a stray space.
  const auto host = machine ? machine : hub.service_host();
  return host ? fmt::format(" on {}", *host) : std::string();
}

}  // namespace

// Reads everything afresh from the hub and the document on each call, so the result is a snapshot
// that should not be kept across events.
cs::ConnectionFacts ServiceRestart::connection_facts() const {
  const machines::terminal_hub::HostService& hub = deps_.home;
  cs::ConnectionFacts facts;
  if (const auto& binding = deps_.session.core.document().remote_binding) facts.binding_host = binding->ssh.host_alias;
  facts.read_only = hub.read_only();
  // A silent driver matters only while another desktop drives the host, so the flag stays false
  // unless the canvas is read-only.
  facts.driver_silent = facts.read_only && hub.driver_silent();
  facts.is_remote = hub.is_remote();
  // The canvas's own host driven here: a machine its terminals run on that
  // another desktop drives makes it read-only there.
  if (!facts.read_only && deps_.machines_in_use && deps_.machine_hub) {
    // The loop stops at the first connected machine that is read-only. If "box" and "lab" are both
    // driven elsewhere and come in that order, only "box" is named, and taking it over lets the
    // next call name "lab". A home hub that is itself read-only skips the loop and leaves
    // `machine_taken` unset.
    for (const std::string& machine : deps_.machines_in_use()) {
      const auto found = deps_.machine_hub(machine);
      if (!found || !found->state().connected() || !found->read_only()) continue;
      facts.read_only = true;
      facts.driver_silent = found->driver_silent();
      facts.machine_taken = machine;
      break;
    }
  }
  if (const auto link = hub.remote_link()) {
    // The banner says why in words; a changed host key's, with its whole
    // advice (what to check, how to forget the old key).
    const bool advice = link->error && link->error->find(host_client::remote::kChangedKeyWords) != std::string::npos;
    // The friendlier `said` text is used when there is one, except when the error holds the
    // changed-key words: then the raw error is shown, since it carries the advice. Without `said`,
    // the reason is the error, which may be unset as well.
    facts.link = cs::RemoteLink{.host = link->host,
                                .reason = link->said && !advice ? link->said : link->error,
                                .next_try_s = link->retry_secs,
                                .attempt = link->attempt,
                                .reconnecting = link->reconnecting};
  }
  facts.restarting = hub.restarting();
  // Kept in a local because `silent` points into it.
  const machines::terminal_hub::ServiceProbe service = hub.local_service();
  if (const auto* silent = std::get_if<machines::terminal_hub::service_probe::NotAnswering>(&service)) {
    facts.service_state = silent->pid ? cs::kServiceSilentPid : cs::kServiceSilent;
  }
  if (const auto retry = hub.retry()) {
    facts.retry_reason = retry->text;
    facts.retry_next_s = retry->seconds;
  }
  if (const auto offer = hub.restart_offer()) {
    facts.outdated = 1;
    facts.running = *offer;
  }
  facts.service_build = hub.service_build();
  return facts;
}

std::optional<cs::Banner> ServiceRestart::banner() { return cs::choose_banner(connection_facts()); }

void ServiceRestart::banner_pressed(cs::BannerAction action, const std::optional<std::string>& machine) {
  const machines::terminal_hub::HostService& hub = deps_.home;
  switch (action) {
    case cs::BannerAction::TakeOver: {
      // The machine the banner named, or the canvas's own host.
      const auto taken = hub_of(machine);
      // Leaving the switch still reaches the redraw at the end, so a press on a banner whose
      // machine has gone brings the display up to date.
      if (!taken) break;
      taken->take_over();
      break;
    }
    case cs::BannerAction::ReconnectNow:
      hub.retry_now();
      break;
    case cs::BannerAction::ServiceUpdate: {
      // The service may have been updated between the render and the press.
      const auto offer = hub.restart_offer();
      const auto& binding = deps_.session.core.document().remote_binding;
      if (!offer || !binding) break;
      const auto asked = cs::update_question(binding->ssh.host_alias, *offer);
      // No pid together with `update` set marks this as the service's own restart, as opposed to
      // ending a process. Nothing restarts until the question is accepted.
      deps_.ask(ServiceQuestion{.title = asked.title,
                                .detail = asked.detail,
                                .accept_label = "Restart now",
                                .machine = binding->ssh.host_alias,
                                .pid = std::nullopt,
                                .update = true});
      break;
    }
    case cs::BannerAction::ServiceRestart:
      break;  // asked through ask_service_restart, which needs the window
  }
  if (deps_.redraw) deps_.redraw();
}

std::optional<machines::terminal_hub::HostService> ServiceRestart::hub_of(
    const std::optional<std::string>& machine) const {
  if (!machine) return deps_.home;
  // Another machine's hub is the one its slot holds (none yet for most).
  if (deps_.machine_hub) {
    // A machine without a hub in its slot falls through to the label check, so an attached
    // machine's hub takes precedence over a home host with the same label.
    if (auto found = deps_.machine_hub(*machine)) return found;
  }
  // The link banner names the canvas's own host by its label.
  if (deps_.home.service_host() == machine) return deps_.home;
  return std::nullopt;
}

// The order of the checks matters: the hub must exist before its state can be read, and a restart
// under way or another desktop's control is reported before a question is opened. Each path but
// the last returns none, whether it refused or opened the question, so the caller can't tell those
// two apart by the result.
std::optional<cs::ServiceProbeRun> ServiceRestart::ask_service_restart(const std::optional<std::string>& machine) {
  auto hub = hub_of(machine);
  if (!hub) {
    refuse(machine, fmt::format("Korvale has no link to {0} now, so it can't restart the terminal service there. "
                                "Attach {0} again, or wait until it is connected.",
                                machine.value_or("that machine")));
    return std::nullopt;
  }
  const std::string on = on_host(*hub, machine);
  if (hub->restarting()) {
    refuse(machine, fmt::format("The terminal service{} is restarting already.", on));
    return std::nullopt;
  }
  // Its driver would refuse to end it: the machine is taken over first.
  if (hub->state().connected() && hub->read_only()) {
    refuse(machine, fmt::format("Another desktop drives {0}: take {0} over first, then restart its terminal service.",
                                machine.value_or(hub->service_host().value_or("this computer"))));
    return std::nullopt;
  }
  // The flag covers the whole canvas and not one machine: while "lab" is being probed, a request
  // for "box" is refused too, even if "box" is connected.
  if (probe_in_flight_) {
    refuse(machine, fmt::format("Korvale is still looking for the terminal service{}; it asks once it knows.", on));
    return std::nullopt;
  }
  // A service that answers is restarted through its connection: one ended
  // from outside while it answers is what the hub drops.
  if (hub->state().connected()) {
    open_restart_confirm(*hub, machine, hub->service_pid());
    return std::nullopt;
  }
  // A kept pid comes from an earlier probe whose answer arrived after the focus had moved. It
  // spares a second probe and leads to ending that process.
  if (const auto kept = hub->take_kept_probe()) {
    open_end_confirm(*hub, machine, *kept);
    return std::nullopt;
  }
  // Set before the probe is handed out and cleared only in service_probed, so the caller has to
  // deliver an answer there even when the probe found nothing; until then further requests are
  // refused.
  probe_in_flight_ = true;
  diag::info(kLog, "looking for the terminal service to restart", {{"machine", machine.value_or("")}});
  // The hub is captured by value, so the probe depends neither on the local `hub` nor on this
  // object when it runs later on another thread.
  return cs::ServiceProbeRun{[hub = *hub] { return machines::restart_service::answer_of(hub.probe_service()); }};
}

void ServiceRestart::refuse(const std::optional<std::string>& machine, std::string why) {
  // Logged before the notice, because `why` is moved away on the next line.
  diag::info(kLog, "terminal service restart refused", {{"machine", machine.value_or("")}, {"why", why}});
  deps_.show_notice(std::move(why));
  if (deps_.redraw) deps_.redraw();
}

void ServiceRestart::service_probed(const std::optional<std::string>& machine,
                                    const machines::restart_service::ProbeAnswer& probed, bool focus_stayed) {
  // Cleared before the early return below; otherwise a machine detached during the probe would
  // leave the canvas refusing each later restart request.
  probe_in_flight_ = false;
  // The hub is looked up again because the machine may have been detached or given another hub
  // while the probe ran.
  auto hub = hub_of(machine);
  if (!hub) return;
  const std::string on = on_host(*hub, machine);
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The branches have to be chosen at compile time, since the lambda is instantiated for
        // each alternative and `pid` is read in this one only. Alternatives not named here reach
        // the last branch and must have a `text`.
        if constexpr (std::is_same_v<A, answer::Running>) {
          // The question opens only if the user is still where they asked, so that a late answer
          // doesn't put a dialog in front of other work. Returning here is fine without the redraw
          // below, as ask_restart does its own.
          if (focus_stayed) {
            open_end_confirm(*hub, machine, a.pid);
            return;
          }
          // The user moved on: the next choice within a minute asks at once.
          hub->keep_probe(a.pid);
          deps_.show_notice(fmt::format("Korvale's terminal service{} is process {}. Choose {} again to restart it.",
                                        on, a.pid, cs::restart_button_label(hub->service_host())));
        } else if constexpr (std::is_same_v<A, answer::NotRunning>) {
          deps_.show_notice(fmt::format("The terminal service{} had already stopped; starting a new one", on));
          hub->retry_now();
        } else {
          deps_.show_notice(a.text);
        }
      },
      static_cast<const machines::restart_service::ProbeAnswer::variant&>(probed));
  if (deps_.redraw) deps_.redraw();
}

void ServiceRestart::open_end_confirm(const machines::terminal_hub::HostService& hub,
                                      const std::optional<std::string>& machine, std::uint32_t pid) {
  // The pid is passed twice: once to be named in the text and once as the process that accepting
  // ends.
  ask_restart(hub, machine, pid, pid);
}

void ServiceRestart::open_restart_confirm(const machines::terminal_hub::HostService& hub,
                                          const std::optional<std::string>& machine,
                                          std::optional<std::uint32_t> pid) {
  // Here the pid is only named. With pid 4242 the text says "(process 4242)", but the question's
  // `pid` stays unset, so accepting goes through the connection.
  ask_restart(hub, machine, pid, std::nullopt);
}

void ServiceRestart::ask_restart(const machines::terminal_hub::HostService& hub,
                                 const std::optional<std::string>& machine, std::optional<std::uint32_t> shown,
                                 std::optional<std::uint32_t> ended) {
  const std::string on = on_host(hub, machine);
  const std::string process = shown ? fmt::format(" (process {})", *shown) : std::string();
  // The log writes 0 for an unknown pid, and `ended` tells the two kinds of restart apart.
  diag::info(kLog, "asked whether to restart the terminal service",
             {{"machine", machine.value_or("")}, {"pid", shown.value_or(0)}, {"ended", ended.has_value()}});
  // `pid` takes `ended` and not `shown`; swapping them would turn a restart through the connection
  // into ending the process from outside.
  deps_.ask(ServiceQuestion{
      .title = fmt::format("Restart the terminal service{}?", on),
      .detail = fmt::format("This ends Korvale's terminal service{}{} and starts a new one. Every agent and "
                            "terminal running in it stops, and anything not saved in them is lost. Canvases start "
                            "their terminals again afterwards.",
                            on, process),
      .accept_label = "End and restart",
      .machine = machine,
      .pid = ended,
      .update = false});
  if (deps_.redraw) deps_.redraw();
}

// Looks at the home hub only, not at attached machines. Callers must test whether the result is
// set and not whether the string is empty, since an empty string also reports a service that is
// down.
std::optional<std::string> ServiceRestart::down() const {
  const machines::terminal_hub::HostService& hub = deps_.home;
  if (hub.restarting()) return std::nullopt;
  const machines::terminal_hub::ServiceProbe service = hub.local_service();
  if (!std::holds_alternative<machines::terminal_hub::service_probe::NotAnswering>(service)) return std::nullopt;
  return hub.service_host().value_or(std::string());
}

}  // namespace korvale_desktop::canvas
