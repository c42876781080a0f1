/*
 * Turns what is known about each machine into panel lines by going over the same list several
 * times. The first pass gives one line per machine; later ones append the federation, take-over
 * and relay warnings, so a machine's own line keeps the index of its facts. Nothing is kept
 * between calls.
 */
#include "korvale-desktop/workbench/machines/machines_status.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace korvale_desktop::workbench {

namespace {

std::string link_status(const LinkFacts& link) {
  // Tested first, so a lost link reads as reconnecting even on attempt 1.
  if (link.was_up) return fmt::format("Reconnecting to {} · attempt {}", link.target, link.attempt);
  // The count is left out only while nothing has failed: attempt 1 with an error already shows
  // "attempt 1".
  if (link.attempt <= 1 && !link.error) return fmt::format("Connecting to {}…", link.target);
  return fmt::format("Connecting to {} · attempt {}", link.target, link.attempt);
}

}  // namespace

std::string link_detail(std::string_view error, std::uint64_t retry_in) {
  // Without a newline, find gives npos and substr keeps the whole text.
  std::string_view shown = text::trim(error.substr(0, error.find('\n')));
  while (shown.ends_with('.')) shown.remove_suffix(1);
  return fmt::format("{} · next try in {} s", shown, retry_in);
}

std::vector<MachineLine> machine_lines(const std::vector<MachineFacts>& machines, bool local_lacks_federation,
                                       const std::set<std::string>& relay_off) {
  std::vector<MachineLine> lines;
  for (const auto& m : machines) {
    MachineLine line;
    // A note replaces the link's words only; the link still supplies the detail and the reconnect
    // button.
    if (m.note) {
      line.text = *m.note;
      line.warn = true;
    } else if (!m.link) {
      // No link is enough to read as attached, so a machine that isn't needs a note.
      line.text = fmt::format("{}: attached", m.machine);
    } else {
      line.text = fmt::format("{}: {}", m.machine, link_status(*m.link));
      line.warn = true;
    }
    // The words of the failure, whole: the panel wraps them (a changed host
    // key's fingerprint and the step that forgets the old key included).
    if (m.link && m.link->error) line.detail = link_detail(m.link->said.value_or(*m.link->error), m.link->retry_in);
    if (m.link) line.reconnect = m.machine;
    if (m.has_hub && m.restart_offered) line.restart = m.machine;
    line.machine = m.machine;
    lines.push_back(std::move(line));
  }
  std::vector<std::string> unlinked;
  if (!machines.empty() && local_lacks_federation) unlinked.emplace_back("this PC");
  for (const auto& m : machines) {
    if (m.connected && !m.federation) unlinked.push_back(m.machine);
  }
  if (!unlinked.empty()) {
    lines.push_back(
        {.text = fmt::format("Agents on {} can't message agents on other machines yet: update Korvale there",
                             fmt::join(unlinked, ", ")),
         .warn = true});
  }
  // The other desktop carries only its own canvases' tasks: this canvas's
  // wait, and so do its new terminals there, until it lets go.
  for (const auto& m : machines) {
    if (m.connected && m.read_only) {
      lines.push_back({.text = fmt::format("Another desktop drives {0}: this canvas's tasks with agents on {0} wait "
                                           "until it lets go",
                                           m.machine),
                       .take_over = m.machine,
                       .warn = true});
    }
  }
  for (const auto& m : machines) {
    // A machine without federation is skipped, as the joined line above already asks for its
    // update.
    if (m.connected && m.federation && !m.relay_access && !relay_off.contains(m.machine)) {
      lines.push_back(
          {.text = fmt::format("Update Korvale on {} to relay while Korvale is closed", m.machine), .warn = true});
    }
  }
  return lines;
}

}  // namespace korvale_desktop::workbench
