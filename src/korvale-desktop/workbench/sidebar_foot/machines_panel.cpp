// The machines status panel, last in the sidebar foot: one line per machine
// attached to the shown canvas with what can be done about it, the
// warnings about machines, and the canvas's git lines. Built afresh on
// every render from the canvas on show's machines, their slots and hubs;
// its buttons reach the canvas they were drawn from.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "korvale-desktop/canvas/pending/pending.h"
#include "korvale-desktop/workbench/machines/machines_status.h"
#include "korvale-desktop/workbench/sidebar_foot/sidebar_foot.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"

namespace korvale_desktop::workbench {

namespace {

namespace button = ui_kit::primitives::button;

// Where a hub that is not connected has got: a remote hub tells its link;
// any other says only how its last attempt failed.
std::optional<LinkFacts> hub_link(const machines::terminal_hub::HostService& hub, const std::string& machine) {
  // An empty result means there is no link to tell of: either the hub is connected, or it is
  // remote and has no link yet.
  if (hub.state().connected()) return std::nullopt;
  const auto link = hub.remote_link();
  if (link) {
    return LinkFacts{.target = link->host,
                     .error = link->error,
                     .said = link->said,
                     .retry_in = link->retry_secs,
                     .attempt = link->attempt,
                     .was_up = link->reconnecting};
  }
  if (hub.is_remote()) return std::nullopt;
  // There is no remote link to name a target or count attempts here, so the machine's own name and
  // a fixed first attempt stand in; error stays empty unless the state holds a failure.
  LinkFacts facts{.target = machine, .attempt = 1};
  // The state is a copy: the failure text lives as long as it does.
  const machines::terminal_hub::HubState state = hub.state();
  if (const std::string* failure = state.failure()) facts.error = *failure;
  return facts;
}

// Words the question put before a machine is detached. What it says of the agents depends on
// whether the machine has a hub now, and each wording ends with the same sentence about drafts.
canvas::Pending detach_question(const std::map<std::string, canvas::MachineSlot>& slots,
                                const model::WorkspaceDocument& document, const std::string& machine) {
  constexpr std::string_view kDrafts =
      "Its agents come back to this PC as drafts; they don't start until you start them.";
  std::string detail;
  const auto slot = slots.find(machine);
  // A machine with no slot and one whose slot has no hub are treated alike: nothing can be stopped
  // on it from here, so the text says the agents keep running.
  if (slot == slots.end() || !slot->second.hub) {
    detail =
        fmt::format("Korvale can't reach {} now, so agents already running there keep running; stop them on {}. {}",
                    machine, machine, kDrafts);
  } else {
    size_t running = 0;
    // The count comes from the canvas's document, not from the hub: terminal nodes placed on this
    // machine that are not drafts. With three terminals on it, one of them a draft, running is 2
    // and the text begins "2 terminals running on".
    for (const auto& node : document.nodes) {
      if (node.kind == model::NodeKind::Terminal && node.host == machine && !node.draft) ++running;
    }
    if (running == 0) {
      detail = std::string(kDrafts);
    } else {
      const std::string count = running == 1 ? std::string("1 terminal") : fmt::format("{} terminals", running);
      detail = fmt::format("{} running on {} will be stopped first. {}", count, machine, kDrafts);
    }
  }
  // Nothing is detached here; the machine's name travels in the action, for whoever carries out
  // the accepted question.
  return canvas::Pending{.title = fmt::format("Detach {}?", machine),
                         .detail = std::move(detail),
                         .accept_label = "Detach",
                         .action = canvas::pending_action::DetachMachine{machine}};
}

// What the panel reads of one slot.
MachineFacts facts_of(const std::string& machine, const canvas::MachineSlot& slot) {
  MachineFacts facts{.machine = machine};
  if (slot.held) facts.note = slot.held;
  // This comes second on purpose: when a slot has both, the problem replaces the held note, as
  // there is room for one.
  if (slot.problem) facts.note = slot.problem;
  // Without a hub the note is all there is to tell, and the other facts keep their defaults.
  if (!slot.hub) return facts;
  const auto& hub = *slot.hub;
  facts.has_hub = true;
  facts.connected = hub.state().connected();
  facts.federation = hub.federation();
  facts.relay_access = hub.relay_access();
  facts.read_only = hub.read_only();
  // A machine another desktop drives is taken over first.
  facts.restart_offered = facts.connected && !hub.restarting() && !facts.read_only;
  facts.link = hub_link(hub, machine);
  return facts;
}

}  // namespace

// Flips one machine in the canvas's relay_off list and carries the whole new list to the registry,
// the opened entry and the running machines, then saves. The list names the machines that are
// switched off: from {a, b}, toggling a gives {b}, and toggling it again gives {b, a}.
void SidebarFoot::toggle_relay(const std::string& machine) {
  const auto& active = deps_.shown.active();
  if (!active) return;
  std::vector<std::string> list;
  for (auto& ws : deps_.registry.document().virtual_workspaces) {
    if (ws.id != active->workspace) continue;
    for (auto& canvas : ws.canvases) {
      if (canvas.id != active->canvas) continue;
      auto found = std::ranges::find(canvas.relay_off, machine);
      if (found != canvas.relay_off.end()) {
        canvas.relay_off.erase(found);
      } else {
        canvas.relay_off.push_back(machine);
      }
      // Copied after the change, so the places updated below get the list as it now stands.
      list = canvas.relay_off;
    }
  }
  // The panel reads its On and Off labels from the opened entry, so without this the button would
  // still show the old state after the click.
  if (auto& opened = deps_.shown.open_entry()) opened->relay_off = list;
  // The open canvas's relay plan follows at its next heartbeat.
  deps_.shown.machines().set_relay_off(list);
  deps_.registry.save();
}

// Gathers facts for each machine, the home first and then the slots, has machine_lines turn them
// into lines, and draws each line with the buttons its fields ask for. The handlers share
// ownership of the canvas as seen now, so it lives as long as a button that acts on it.
std::optional<gui::Element> SidebarFoot::machines_status() {
  const ShownMachines& shown_machines = deps_.shown.machines();
  // What the buttons act on: the canvas as drawn now.
  const std::shared_ptr<const SeenCanvas> shown = shown_machines.seen();
  if (!shown) return std::nullopt;
  const std::optional<model::registry::VirtualCanvas>& open_entry = deps_.shown.open_entry();
  const auto& p = deps_.palette();
  std::vector<MachineFacts> machines;
  // A canvas kept on another machine: that machine first, with nothing to
  // detach or relay (it is the canvas's own home).
  if (open_entry && open_entry->remote_host) {
    // A home that has no slot yet adds nothing, and the panel then goes on as for a canvas without
    // a home line.
    if (const auto home = shown_machines.remote_home()) machines.push_back(facts_of(*open_entry->remote_host, *home));
  }
  // Taken before the slots are added, while a filled list can only mean that the home is in it.
  const bool home_line = !machines.empty();
  for (const auto& [key, slot] : shown_machines.slots()) machines.push_back(facts_of(key, slot));
  // A hub that is not connected is not reported as lacking federation; that is judged only once
  // the connection is up.
  const bool local_lacks_federation = deps_.hub.state().connected() && !deps_.hub.federation();
  const std::vector<std::string> relay_list = open_entry ? open_entry->relay_off : std::vector<std::string>{};
  const std::set<std::string> relay_off(relay_list.begin(), relay_list.end());
  auto lines = machine_lines(machines, local_lacks_federation, relay_off);
  // The relay and detach buttons are drawn only for a line with a machine, so clearing it removes
  // both from the home's line. This relies on the lines keeping the order of the machines, with
  // the home in front.
  if (home_line) lines.front().machine.reset();
  const auto& git = shown_machines.git_lines();
  if (lines.empty() && git.empty()) return std::nullopt;

  gui::Block panel;
  panel.id("machines-status").role(gui::Role::Group, "Attached machines").column().gap(4).padding({4, 6, 4, 6});
  auto text_line = [&](const std::string& words, ui_tokens::Color color) {
    gui::Label l = gui::label(words);
    l.size(12).color(ui_kit::color(color));
    gui::Block b;
    b.role(gui::Role::Label, words).child(std::move(l));
    return b;
  };
  auto quiet = [&](std::string id, std::string label) {
    return button::button(std::move(id), std::move(label), p).variant(ui_tokens::ControlVariant::Ghost).full_width();
  };
  // The index goes into each button's id, so two lines offering the same action still have
  // different ids, such as detach-machine-0 and detach-machine-1.
  for (size_t i = 0; i < lines.size(); ++i) {
    const MachineLine& line = lines[i];
    panel.child(text_line(line.text, line.warn ? p.warning_subtle_on : p.text_muted));
    if (line.detail) panel.child(text_line(*line.detail, p.text_secondary));
    if (line.reconnect) {
      panel.child(quiet(fmt::format("reconnect-machine-{}", i), "Reconnect now")
                      .name(fmt::format("Reconnect to {} now", *line.reconnect))
                      .on_click(on_click([shown, machine = *line.reconnect](SidebarFoot&, gui::Window&, gui::App&) {
                        // The hub is looked up by name at the click and not kept from the render,
                        // since it may be gone by then; in that case the click does nothing more.
                        if (auto hub = shown->hub_of(machine)) hub->retry_now();
                      })));
    }
    if (line.restart) {
      // The canvas's own host is its home hub, whatever its line calls it.
      const std::optional<std::string> restarted =
          home_line && i == 0 ? std::nullopt : std::optional<std::string>(*line.restart);
      panel.child(quiet(fmt::format("restart-service-machine-{}", i),
                        fmt::format("Restart the terminal service on {}…", *line.restart))
                      .on_click(on_click([shown, restarted](SidebarFoot&, gui::Window& window, gui::App& app) {
                        // An empty name asks for the home hub; any other line passes its machine's
                        // name.
                        shown->ask_restart(restarted, window, app);
                      })));
    }
    if (line.take_over) {
      panel.child(quiet(fmt::format("take-over-machine-{}", i), fmt::format("Take {} over", *line.take_over))
                      .on_click(on_click([shown, machine = *line.take_over](SidebarFoot&, gui::Window&, gui::App&) {
                        shown->ask_take_over(machine);
                      })));
    }
    if (line.machine) {
      // This refers into lines, which ends with the render, so the handlers below copy the name.
      const std::string& machine = *line.machine;
      const bool on = !relay_off.contains(machine);
      panel.child(
          quiet(fmt::format("relay-closed-{}", i), fmt::format("Relay while Korvale is closed: {}", on ? "On" : "Off"))
              .name(fmt::format("Relay tasks for {} while Korvale is closed: {}", machine, on ? "on" : "off"))
              .on_click(
                  on_click([machine](SidebarFoot& foot, gui::Window&, gui::App&) { foot.toggle_relay(machine); })));
      panel.child(quiet(fmt::format("detach-machine-{}", i), fmt::format("Detach {}", machine))
                      .on_click(on_click([shown, machine](SidebarFoot&, gui::Window&, gui::App&) {
                        // The inner lambda refers to the click handler's own copy of the name, so
                        // ask has to call it before returning.
                        shown->ask([&machine](const auto& slots, const auto& document) {
                          return detach_question(slots, document, machine);
                        });
                      })));
    }
  }
  for (size_t j = 0; j < git.size(); ++j) {
    panel.child(text_line(git[j].text, p.text_muted));
    // A git line that names no machine is text only, with nothing to sync.
    if (git[j].machine) {
      panel.child(quiet(fmt::format("sync-git-{}", j), fmt::format("Sync git with {}", *git[j].machine))
                      .on_click(on_click([shown, machine = *git[j].machine](SidebarFoot&, gui::Window&, gui::App&) {
                        shown->sync_git(machine);
                      })));
    }
  }
  return gui::Element(std::move(panel));
}

}  // namespace korvale_desktop::workbench
