/*
 * Turns the link state of each machine into a sentence for the agents and sends it to the home
 * host only when it differs from what was sent last. `keep` walks the machines, asks
 * `machine_note` for the wording, and compares the answer with `sent_`. In `sent_` a missing key
 * means the machine was not looked at since home last connected, while a key holding none means
 * that no note stands for it.
 */
#include "korvale-desktop/machines/relay_keeper/machine_notes.h"

#include <fmt/format.h>

#include "host_client/remote.h"
#include "korvale-desktop/machines/relay_keeper/relay_keeper.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A failed connection in words: ssh's refusal of the login or of a changed
// host key, else a machine out of reach.
std::string failed_note(std::string_view failure, std::string_view name) {
  // The open bracket ties the match to ssh's own refusal, as in "Permission denied (publickey).";
  // a bare "Permission denied" falls through to the last line.
  if (has(failure, "Permission denied (") || has(failure, "Too many authentication failures")) {
    return fmt::format("waiting for sign-in to {}", name);
  }
  if (has(failure, "REMOTE HOST IDENTIFICATION HAS CHANGED") || has(failure, host_client::remote::kChangedKeyWords)) {
    return fmt::format("the host key of {} changed: check it before connecting (Korvale won't connect to it)", name);
  }
  return fmt::format("{} can't be reached now", name);
}

}  // namespace

std::optional<std::string> machine_note(const terminal_hub::TerminalHub& hub, std::string_view name,
                                        const std::optional<std::string>& previous) {
  switch (link(hub)) {
    case Link::Linked:
      return std::nullopt;
    case Link::Connecting:
      // Giving the old note back makes `keep` see no change, so a retry neither withdraws the note
      // nor repeats it.
      return previous;
    case Link::Lost: {
      const auto failed = hub.remote_link();
      // A lost hub without an error text passes an empty view, which matches no pattern and ends
      // as "can't be reached now".
      return failed_note(failed && failed->error ? std::string_view(*failed->error) : std::string_view(), name);
    }
    case Link::Unlinked:
      if (hub.shared().read_only.load()) {
        return fmt::format("another desktop drives {}; take it over in the machines panel to send it tasks", name);
      }
      return fmt::format("the Korvale server on {} is too old to relay tasks; update it from the machines panel", name);
  }
  return std::nullopt;
}

void MachineNotes::keep(const terminal_hub::TerminalHub& home, const host_wire::bridge::LayerKey& layer,
                        const std::map<std::string, const terminal_hub::TerminalHub*>& machines,
                        const std::set<std::string>& unreached) {
  if (!home.state().connected()) {
    // The host took the notes down with the connection that gave them.
    sent_.clear();
    return;
  }
  for (const auto& [key, hub] : machines) {
    const auto sent = sent_.find(key);
    const std::optional<std::string> previous = sent == sent_.end() ? std::nullopt : sent->second;
    std::optional<std::string> note = machine_note(*hub, key, previous);
    // The hub's own reason wins; the pass's finding only fills in where the hub gives none.
    if (!note && unreached.contains(key)) note = fmt::format("{} can't be reached now", key);
    if (sent != sent_.end() && sent->second == note) continue;
    // A machine first seen without a note is only written down, as the host has nothing to take
    // down for it.
    if (sent == sent_.end() && !note) {
      sent_.emplace(key, std::nullopt);
      continue;
    }
    // Copied into the map first, because the call below moves `note` away.
    sent_.insert_or_assign(key, note);
    (void)home.relay(terminal_hub::RelayCall(terminal_hub::relay_call::Note{layer, key, std::move(note)}));
  }
}

}  // namespace korvale_desktop::machines::relay_keeper
