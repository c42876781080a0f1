/*
 * Formats the long explanation and the short status line for a program that could not be started.
 * Both take an absent host to mean this computer, and neither checks the program or the host.
 */
#include "korvale-desktop/machines/terminal_hub/missing_program.h"

#include <fmt/format.h>

namespace korvale_desktop::machines::terminal_hub {

std::string missing_program_words(std::string_view program, const std::optional<std::string>& host) {
  // The service reads the login's PATH when it starts: a new folder counts
  // from its next start.
  if (!host) {
    // The remedy differs by place: here the restart is found in Settings, for another host in the
    // machines panel.
    return fmt::format(
        "Korvale could not start {0}: it isn't installed on this computer, or its folder isn't on your login's PATH. "
        "Install {0}, or add its folder to PATH in your login's profile (such as ~/.profile), then restart the "
        "terminal service: Settings, Terminal service, Restart….",
        program);
  }
  return fmt::format(
      "Korvale could not start {0} on {1}: it isn't installed there, or its folder isn't on the PATH of your login "
      "there. Install {0} there, or add its folder to PATH in that login's profile (such as ~/.profile), then "
      "restart the terminal service there (\"Restart the terminal service on …\" in the machines panel).",
      program, *host);
}

std::string missing_program_status(std::string_view program, const std::optional<std::string>& host) {
  // Without a host the fallback fills the second slot: "Not started: no claude on this computer".
  return fmt::format("Not started: no {} on {}", program, host.value_or("this computer"));
}

}  // namespace korvale_desktop::machines::terminal_hub
