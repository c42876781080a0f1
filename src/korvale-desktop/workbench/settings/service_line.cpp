/*
 * Chooses the status text of the terminal service row, where a known process id outranks the last
 * probe.
 */
#include "korvale-desktop/workbench/settings/service_line.h"

#include <fmt/format.h>

namespace korvale_desktop::workbench::settings {

std::string service_line(std::optional<std::uint32_t> pid, const machines::terminal_hub::ServiceProbe& last) {
  if (pid) return fmt::format("Running · process {}", *pid);
  // Reached only without a pid; a probe result other than NotAnswering reads as "Not running".
  if (const auto* silent = std::get_if<machines::terminal_hub::service_probe::NotAnswering>(&last)) {
    if (silent->pid) return fmt::format("Not answering · process {}", *silent->pid);
    return "Not answering";
  }
  return "Not running";
}

}  // namespace korvale_desktop::workbench::settings
